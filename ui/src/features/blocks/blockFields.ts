import type { ReadBlock } from './readBlock';
import type { DisplayFormat } from '../values/formatValue';

export interface EditingTag {
  name: string;
  address: number;
  type: string;
  area: string;
  currentValue: string;
}

/** The new-block entry fields. */
export interface BlockEntry {
  newName: string;
  newAddr: string;
  newQty: string;
  newType: string;
  newArea: string;
  /** A word order, or '' for the connection's. */
  newOrder: string;
}

export interface BlocksFields extends BlockEntry {
  blocks: ReadBlock[];
  activeBlockTab: number;
  editingTag: EditingTag | null;
  editingBlock: number | null;
  useOneBased: boolean;
  displayFormat: DisplayFormat;
  /** Why the block entry or the last CSV import was refused; null when nothing was. */
  blockProblem: string | null;
}
