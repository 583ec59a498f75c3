import type { ReadBlock } from './readBlock';

export interface BlockEntry {
  newName: string;
  newAddr: string;
  newQty: string;
  newType: string;
  newArea: string;
}

/** The block the entry fields describe, or null when they are not a valid block. */
export function blockFromEntry(e: BlockEntry): ReadBlock | null {
  const start = e.newAddr.trim() === '' ? 0 : Number(e.newAddr);
  const quantity = Number(e.newQty);
  if (e.newName === '' || !Number.isFinite(start) || e.newQty.trim() === '' || !(quantity >= 1)) return null;
  return { name: e.newName, address: start, quantity, type: e.newType, area: e.newArea };
}

export function moveBlock(blocks: readonly ReadBlock[], index: number, delta: -1 | 1): ReadBlock[] {
  const j = index + delta;
  if (j < 0 || j >= blocks.length) return blocks as ReadBlock[];
  const next = blocks.slice();
  [next[index], next[j]] = [next[j], next[index]];
  return next;
}
