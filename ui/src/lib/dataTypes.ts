// The data types and word orders the engine decodes, with their sizes and ranges: the one description
// the block editor, the values table and the write dialog share.

export type NumericType = 'int16' | 'uint16' | 'int32' | 'uint32' | 'int64' | 'uint64' | 'float32' | 'float64';
export type WordOrder = 'big' | 'little' | 'swapped' | 'reversed';

export const NUMERIC_TYPES: readonly NumericType[] = ['uint16', 'int16', 'uint32', 'int32', 'uint64', 'int64', 'float32', 'float64'];

export const WORD_ORDERS: readonly { value: WordOrder; label: string; example: string }[] = [
  { value: 'big', label: 'Big (ABCD)', example: '3F80 0000' },
  { value: 'little', label: 'Little (CDAB)', example: '0000 3F80' },
  { value: 'swapped', label: 'Byte-swapped (BADC)', example: '803F 0000' },
  { value: 'reversed', label: 'Reversed (DCBA)', example: '0000 803F' },
];

export function isWordOrder(text: string): text is WordOrder {
  return WORD_ORDERS.some((o) => o.value === text);
}

interface TypeInfo {
  registers: number;
  /** Whole numbers only, from min to max. */
  range: readonly [bigint, bigint] | null;
}

const TYPE_INFO: Record<NumericType, TypeInfo> = {
  int16: { registers: 1, range: [-(2n ** 15n), 2n ** 15n - 1n] },
  uint16: { registers: 1, range: [0n, 2n ** 16n - 1n] },
  int32: { registers: 2, range: [-(2n ** 31n), 2n ** 31n - 1n] },
  uint32: { registers: 2, range: [0n, 2n ** 32n - 1n] },
  int64: { registers: 4, range: [-(2n ** 63n), 2n ** 63n - 1n] },
  uint64: { registers: 4, range: [0n, 2n ** 64n - 1n] },
  float32: { registers: 2, range: null },
  float64: { registers: 4, range: null },
};

export function isNumericType(type: string): type is NumericType {
  return Object.prototype.hasOwnProperty.call(TYPE_INFO, type);
}

/** Registers one value of the type occupies (1 for anything the engine does not decode). */
export function typeRegisters(type: string): number {
  return isNumericType(type) ? TYPE_INFO[type].registers : 1;
}

/** The whole-number range of an integer type; null for floats and unknown types. */
export function integerRange(type: string): readonly [bigint, bigint] | null {
  return isNumericType(type) ? TYPE_INFO[type].range : null;
}
