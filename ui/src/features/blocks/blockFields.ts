import type { ReadBlock } from './readBlock';
import type { DisplayFormat } from '../values/formatValue';

export interface EditingTag {
  name: string;
  address: number;
  type: string;
  area: string;
  currentValue: string;
}

export interface BlocksFields {
  blocks: ReadBlock[];
  activeBlockTab: number;
  editingTag: EditingTag | null;
  newName: string;
  newAddr: string;
  newQty: string;
  newType: string;
  newArea: string;
  newOrder: string;
  editingBlock: number | null;
  useOneBased: boolean;
  displayFormat: DisplayFormat;
  /** Why the block entry or the last CSV import was refused; null when nothing was. */
  blockProblem: string | null;
}
