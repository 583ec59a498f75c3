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
  return `${first}-${last} · ${block.quantity}x ${block.type} · ${block.area}${order}`;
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
        scale: 1,
        ...(b.endianness ? { endianness: b.endianness } : {}),
      });
    }
  }
  return tags;
}

export const DEFAULT_BLOCKS: readonly ReadBlock[] = [
  { name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Current', address: 3005, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power', address: 3011, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power Quality', address: 3017, quantity: 4, type: 'float32', area: 'holding' },
  { name: 'Temperature', address: 3025, quantity: 1, type: 'float32', area: 'holding' },
  { name: 'Energy', address: 3027, quantity: 4, type: 'float32', area: 'holding' },
];
