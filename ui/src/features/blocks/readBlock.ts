import { NUMERIC_TYPES, typeRegisters, type NumericType } from '../../lib/dataTypes';

export type DataType = NumericType | 'string';
export type Area = 'holding' | 'input' | 'coil' | 'discrete';

export const DATA_TYPES: readonly DataType[] = [...NUMERIC_TYPES, 'string'];
export const AREAS: readonly Area[] = ['holding', 'input', 'coil', 'discrete'];

/**
 * A read block as the user describes it. Type and area are plain text because an imported CSV or a
 * stored profile may carry any word; the engine refuses what it does not know.
 */
export interface ReadBlock {
  name: string;
  address: number;
  quantity: number;
  type: string;
  area: string;
  /** The block's own word order ("big", "little", "swapped", "reversed"); absent: the connection's. */
  endianness?: string;
  /** What a raw value is multiplied by to show it; absent: 1. Blocks from a device template carry it. */
  scale?: number;
  /** The unit its values are in ("V", "kWh"); blocks from a device template carry it. */
  unit?: string;
}

/** The `ModbusTag` record sent to the engine. */
export interface Tag {
  name: string;
  address: number;
  quantity: number;
  area: string;
  register_area: string;
  type: string;
  scale: number;
  endianness?: string;
}

/**
 * A block counts whole elements: a fractional quantity would shift the values of every later block
 * by a fraction of a tag.
 */
export function isBlockQuantity(n: number): boolean {
  return Number.isInteger(n) && n >= 1;
}

/** Why the block cannot be read, or null when it can. */
export function blockProblem(b: ReadBlock): string | null {
  if (b.name.trim() === '') return 'the block has no name';
  if (Number.isNaN(b.address)) return 'start is not a number';
  if (Number.isNaN(b.quantity)) return 'quantity is not a number';
  if (!Number.isInteger(b.address) || b.address < 0) return `start ${b.address} is not a whole number from 0 to 65535`;
  if (b.address > 65535) return `start ${b.address} is past 65535`;
  if (!isBlockQuantity(b.quantity)) return `quantity ${b.quantity} is not a whole number of at least 1`;
  if (!(AREAS as readonly string[]).includes(b.area)) return `unknown area "${b.area}" (${AREAS.join(', ')})`;
  if (!(DATA_TYPES as readonly string[]).includes(b.type)) return `unknown type "${b.type}" (${DATA_TYPES.join(', ')})`;
  if (lastRegister(b) > 65535) return `the block ends at ${lastRegister(b)}, past 65535`;
  if (b.scale !== undefined && (!Number.isFinite(b.scale) || b.scale === 0)) return `scale ${b.scale} is not a number other than 0`;
  return null;
}

/**
 * The protocol address a typed address means. With 1-based display, n means n − 1 within the block's
 * area, and a typed 5- or 6-digit reference of the area (40001 or 400001 for holding) means its
 * register: the area prefix is never counted twice.
 */
export function protocolAddress(typed: number, area: string, oneBased: boolean): number {
  if (!oneBased) return typed;
  const prefix = area === 'holding' ? 4 : area === 'input' ? 3 : area === 'discrete' ? 1 : null;
  if (prefix !== null) {
    if (typed > prefix * 10000 && typed <= prefix * 10000 + 9999) return typed - prefix * 10000 - 1;
    if (typed > prefix * 100000 && typed <= prefix * 100000 + 65536) return typed - prefix * 100000 - 1;
  }
  return typed - 1;
}

/** Number of 16-bit registers one element of the type occupies. */
export function registerSize(type: string): number {
  return typeRegisters(type);
}

export function tagName(blockName: string, address: number): string {
  return `${blockName}_${String(address).padStart(3, '0')}`;
}

/** Protocol address shown as a 1-based Modbus reference when asked to. */
export function addressLabel(address: number, area: string, oneBased: boolean): string {
  if (!oneBased) return String(address);
  const n = address + 1;
  switch (area) {
    case 'holding':
      return String(40000 + n);
    case 'input':
      return String(30000 + n);
    case 'discrete':
      return String(10000 + n);
    default:
      return String(n);
  }
}

export function lastRegister(block: ReadBlock): number {
  return block.address + block.quantity * registerSize(block.type) - 1;
}

export function blockSummary(block: ReadBlock, oneBased: boolean): string {
  const first = addressLabel(block.address, block.area, oneBased);
  const last = addressLabel(lastRegister(block), block.area, oneBased);
  const order = block.endianness ? ` · ${block.endianness}` : '';
  const scale = block.scale !== undefined && block.scale !== 1 ? ` · ×${block.scale}` : '';
  return `${first}-${last} · ${block.quantity}x ${block.type} · ${block.area}${order}${scale}`;
}

// The engine decodes only numeric types; a text block is read as its raw registers.
function wireType(type: string): string {
  return type === 'string' ? 'uint16' : type;
}

export function buildTags(blocks: readonly ReadBlock[]): Tag[] {
  const tags: Tag[] = [];
  for (const b of blocks) {
    const s = registerSize(b.type);
    for (let i = 0; i < b.quantity; i++) {
      const address = b.address + i * s;
      tags.push({
        name: tagName(b.name, address),
        address,
        quantity: s,
        area: b.area,
        register_area: b.area,
        type: wireType(b.type),
        scale: b.scale ?? 1,
        ...(b.endianness ? { endianness: b.endianness } : {}),
      });
    }
  }
  return tags;
}

/** A run of equal tags at consecutive addresses, as a poll sends them: one object for the whole run. */
export interface TagBlock {
  address: number;
  count: number;
  type: string;
  scale: number;
  register_area: string;
  endianness?: string;
}

/**
 * The tags as blocks, in their order: a tag joins the block before it when it reads the same way and
 * starts right where that block's last tag ends. The engine steps through a block by its type's size,
 * so a tag whose size is not its type's starts a block of its own.
 */
export function tagBlocks(tags: readonly Tag[]): TagBlock[] {
  const blocks: TagBlock[] = [];
  let last: Tag | null = null;
  for (const t of tags) {
    const block = blocks[blocks.length - 1];
    const joins =
      last !== null &&
      t.quantity === registerSize(t.type) &&
      t.quantity === last.quantity &&
      t.address === last.address + last.quantity &&
      t.type === last.type &&
      t.scale === last.scale &&
      t.register_area === last.register_area &&
      t.endianness === last.endianness;
    if (joins) block.count++;
    else blocks.push({ address: t.address, count: 1, type: t.type, scale: t.scale, register_area: t.register_area, ...(t.endianness ? { endianness: t.endianness } : {}) });
    last = t;
  }
  return blocks;
}

export const DEFAULT_BLOCKS: readonly ReadBlock[] = [
  { name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Current', address: 3005, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power', address: 3011, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power Quality', address: 3017, quantity: 4, type: 'float32', area: 'holding' },
  { name: 'Temperature', address: 3025, quantity: 1, type: 'float32', area: 'holding' },
  // The energy meters' counters are unsigned 64-bit, as the PM5560 holds them.
  { name: 'Energy', address: 3027, quantity: 2, type: 'uint64', area: 'holding' },
];
