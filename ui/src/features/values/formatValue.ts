import { wideHex } from '../../lib/dataTypes';

export type DisplayFormat = 'dec' | 'hex' | 'bin';

/**
 * A value from the engine as a number: engine values arrive as {"Float64": x}, where null stands
 * for a value that was not obtained.
 */
export function numericReading(entry: unknown): number {
  if (typeof entry === 'number') return entry;
  if (typeof entry === 'string') {
    const n = Number(entry);
    return Number.isNaN(n) ? 0 : n;
  }
  if (entry && typeof entry === 'object') {
    for (const v of Object.values(entry)) if (typeof v === 'number') return v;
  }
  return NaN;
}

/** v truncated toward zero and wrapped into signed 32 bits (ToInt32 does exactly this). */
export function int32Of(v: number): number {
  return v | 0;
}

export function hex16(v: number): string {
  return (int32Of(v) & 0xffff).toString(16).toUpperCase().padStart(4, '0');
}

const WIDE_TYPES = new Set(['int32', 'uint32', 'float32', 'float64']);

function decimal(v: number, type: string): string {
  if (Number.isInteger(v)) return String(v);
  const digits = type === 'float64' ? 15 : 4;
  // toPrecision already picks exponent notation below 1e-6 and from 10^digits on; only the
  // padding zeros it adds after rounding are removed.
  const text = v.toPrecision(digits);
  const [mantissa, exponent] = text.split('e');
  const trimmed = mantissa.includes('.') ? mantissa.replace(/0+$/, '').replace(/\.$/, '') : mantissa;
  return exponent === undefined ? trimmed : `${trimmed}e${exponent}`;
}

export function formatValue(v: number, type: string, format: DisplayFormat): string {
  const wide = WIDE_TYPES.has(type);
  if (format === 'hex') {
    return wide
      ? '0x' + (int32Of(v) >>> 0).toString(16).toUpperCase().padStart(8, '0')
      : '0x' + hex16(v);
  }
  if (format === 'bin') {
    return wide
      ? (int32Of(v) >>> 0).toString(2).padStart(32, '0')
      : (int32Of(v) & 0xffff).toString(2).padStart(16, '0');
  }
  return decimal(v, type);
}

/** A 64-bit integer, exactly: decimal digits, or its 64 bits in hex or binary (two's complement). */
export function formatWideInteger(v: bigint, format: DisplayFormat): string {
  if (format === 'hex') return '0x' + wideHex(v);
  if (format === 'bin') return BigInt.asUintN(64, v).toString(2).padStart(64, '0');
  return v.toString();
}
