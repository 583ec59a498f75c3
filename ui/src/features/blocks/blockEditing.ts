import { isBlockQuantity, type ReadBlock } from './readBlock';
import type { AppStore } from '../../store/store';

export interface BlockEntry {
  newName: string;
  newAddr: string;
  newQty: string;
  newType: string;
  newArea: string;
  /** A word order, or '' for the connection's. */
  newOrder: string;
}

/** The block the entry fields describe, or null when they are not a valid block. */
export function blockFromEntry(e: BlockEntry): ReadBlock | null {
  const start = e.newAddr.trim() === '' ? 0 : Number(e.newAddr);
  const quantity = Number(e.newQty);
  if (e.newName === '' || !Number.isFinite(start) || e.newQty.trim() === '' || !isBlockQuantity(quantity)) return null;
  const block: ReadBlock = { name: e.newName, address: start, quantity, type: e.newType, area: e.newArea };
  if (e.newOrder) block.endianness = e.newOrder;
  return block;
}

export function moveBlock(blocks: readonly ReadBlock[], index: number, delta: -1 | 1): ReadBlock[] {
  const j = index + delta;
  if (j < 0 || j >= blocks.length) return blocks as ReadBlock[];
  const next = blocks.slice();
  [next[index], next[j]] = [next[j], next[index]];
  return next;
}

const EMPTY_ENTRY = { newName: '', newAddr: '', newQty: '' };

export function addBlock(store: AppStore): void {
  const block = blockFromEntry(store.getState());
  if (block) store.setState((s) => ({ blocks: s.blocks.concat(block), ...EMPTY_ENTRY }));
}

export function startBlockEdit(store: AppStore, index: number): void {
  const block = store.getState().blocks[index];
  if (!block) return;
  store.setState({
    newName: block.name,
    newAddr: String(block.address),
    newQty: String(block.quantity),
    newType: block.type,
    newArea: block.area,
    newOrder: block.endianness ?? '',
    editingBlock: index,
  });
}

export function endBlockEdit(store: AppStore): void {
  store.setState({ editingBlock: null, ...EMPTY_ENTRY });
}

export function saveBlockEdit(store: AppStore): void {
  const s = store.getState();
  const block = blockFromEntry(s);
  if (!block || s.editingBlock === null) return;
  const index = s.editingBlock;
  store.setState({ blocks: s.blocks.map((b, i) => (i === index ? block : b)), editingBlock: null, ...EMPTY_ENTRY });
}

/**
 * Where the block being edited is after the list changed: its new position when another block was
 * moved or removed, null when it is gone (deleted, or the list replaced by an import or a profile).
 */
export function followEditedBlock(prev: readonly ReadBlock[], next: readonly ReadBlock[], editing: number | null): number | null {
  if (editing === null) return null;
  const index = next.indexOf(prev[editing]);
  return index >= 0 ? index : null;
}
