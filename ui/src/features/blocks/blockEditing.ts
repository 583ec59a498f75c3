import { addressLabel, blockProblem, protocolAddress, type ReadBlock } from './readBlock';
import type { StoreApi } from 'zustand';
import type { DeviceState } from '../devices/deviceFields';
import type { BlockEntry } from './blockFields';

type DeviceStateStore = StoreApi<DeviceState>;


export type EntryResult = { block: ReadBlock; problem: null } | { block: null; problem: string };

/** The block the entry fields describe, or why they do not describe one that can be read. */
export function blockFromEntry(e: BlockEntry, oneBased = false): EntryResult {
  if (e.newName.trim() === '') return { block: null, problem: 'Enter a block name' };
  const startText = e.newAddr.trim();
  const typed = startText === '' ? (oneBased ? 1 : 0) : Number(startText);
  if (!Number.isFinite(typed)) return { block: null, problem: `Start "${startText}" is not a number` };
  if (e.newQty.trim() === '') return { block: null, problem: 'Enter a quantity' };
  const block: ReadBlock = { name: e.newName, address: protocolAddress(typed, e.newArea, oneBased), quantity: Number(e.newQty), type: e.newType, area: e.newArea };
  if (e.newOrder) block.endianness = e.newOrder;
  const problem = blockProblem(block);
  if (problem !== null) return { block: null, problem: problem.charAt(0).toUpperCase() + problem.slice(1) };
  return { block, problem: null };
}

export function moveBlock(blocks: readonly ReadBlock[], index: number, delta: -1 | 1): ReadBlock[] {
  const j = index + delta;
  if (j < 0 || j >= blocks.length) return blocks as ReadBlock[];
  const next = blocks.slice();
  [next[index], next[j]] = [next[j], next[index]];
  return next;
}

const EMPTY_ENTRY = { newName: '', newAddr: '', newQty: '', blockProblem: null };

export function addBlock(store: DeviceStateStore): void {
  const { block, problem } = blockFromEntry(store.getState(), store.getState().useOneBased);
  if (block) store.setState((s) => ({ blocks: s.blocks.concat(block), ...EMPTY_ENTRY }));
  else store.setState({ blockProblem: problem });
}

export function startBlockEdit(store: DeviceStateStore, index: number): void {
  const block = store.getState().blocks[index];
  if (!block) return;
  store.setState({
    newName: block.name,
    newAddr: addressLabel(block.address, block.area, store.getState().useOneBased),
    newQty: String(block.quantity),
    newType: block.type,
    newArea: block.area,
    newOrder: block.endianness ?? '',
    editingBlock: index,
  });
}

export function endBlockEdit(store: DeviceStateStore): void {
  store.setState({ editingBlock: null, ...EMPTY_ENTRY });
}

export function saveBlockEdit(store: DeviceStateStore): void {
  const s = store.getState();
  if (s.editingBlock === null) return;
  const { block, problem } = blockFromEntry(s, s.useOneBased);
  if (!block) {
    store.setState({ blockProblem: problem });
    return;
  }
  const index = s.editingBlock;
  // The form has no scale field: an edited block keeps the scale it came with.
  const scale = s.blocks[index]?.scale;
  const edited = scale === undefined ? block : { ...block, scale };
  store.setState({ blocks: s.blocks.map((b, i) => (i === index ? edited : b)), editingBlock: null, ...EMPTY_ENTRY });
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
