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

/** 64-bit integers arrive from the engine as digit strings above 2^53: they are kept as text. */
export function isWideInteger(type: string): boolean {
  return type === 'int64' || type === 'uint64';
}

const FLOAT32_MAX = 3.4028234663852886e38;

export type WriteValue = { ok: true; value: number | string } | { ok: false; error: string };

/**
 * The value write_tag is sent for typed text, or why the type cannot hold it (the engine's own words).
 * Integers beyond 2^53 go as digit strings so that no digit is lost on the way.
 */
export function writeValueFor(type: string, text: string): WriteValue {
  const t = text.trim();
  if (t === '') return { ok: false, error: 'Enter a value' };
  const range = integerRange(type);
  if (range) {
    if (!/^-?\d+$/.test(t)) {
      const n = Number(t);
      if (Number.isFinite(n) && !Number.isInteger(n)) return { ok: false, error: `${t} is not a whole number, which ${type} needs` };
      if (!Number.isFinite(n) || !Number.isSafeInteger(n)) return { ok: false, error: `${t} is not a number` };
      return writeValueFor(type, String(n));
    }
    const v = BigInt(t);
    const [min, max] = range;
    if (v < min || v > max) return { ok: false, error: `${v} is out of range for ${type} (${min} to ${max})` };
    const safe = v >= BigInt(Number.MIN_SAFE_INTEGER) && v <= BigInt(Number.MAX_SAFE_INTEGER);
    return { ok: true, value: safe ? Number(v) : v.toString() };
  }
  const n = Number(t);
  if (Number.isNaN(n)) return { ok: false, error: `${t} is not a number` };
  if (type === 'float32' && Number.isFinite(n) && Math.abs(n) > FLOAT32_MAX)
    return { ok: false, error: `${t} is out of range for float32 (-3.4028235e+38 to 3.4028235e+38)` };
  if (!Number.isFinite(n)) return { ok: false, error: `${t} is not a finite number` };
  return { ok: true, value: n };
}

/**
 * The exact integer of a 64-bit reading ({"Uint64": "18446744073709551615"} or {"Int64": -2}), or null
 * when the entry holds none.
 */
export function wideReading(entry: unknown): bigint | null {
  if (!entry || typeof entry !== 'object') return null;
  for (const v of Object.values(entry)) {
    if (typeof v === 'string' && /^-?\d+$/.test(v)) return BigInt(v);
    if (typeof v === 'number' && Number.isInteger(v)) return BigInt(v);
  }
  return null;
}

/** A 64-bit integer as its four register words in hexadecimal, most significant first (two's complement). */
export function wideHex(v: bigint): string {
  return BigInt.asUintN(64, v).toString(16).toUpperCase().padStart(16, '0');
}
