export type DisplayFormat = 'dec' | 'hex' | 'bin';

/** The member of an engine value such as {"Float64": x} or {"Uint64": "18446744073709551615"}. */
function member(entry: unknown): unknown {
  if (entry && typeof entry === 'object') {
    for (const v of Object.values(entry)) if (typeof v === 'number' || typeof v === 'string') return v;
    return null;
  }
  return entry;
}

/**
 * A value from the engine as a number: engine values arrive as {"Float64": x}, where null stands
 * for a value that was not obtained. A 64-bit integer past 2^53 arrives as decimal digits and is
 * rounded here; `exactReading` keeps it whole.
 */
export function numericReading(entry: unknown): number {
  const v = member(entry);
  if (typeof v === 'number') return v;
  if (typeof v === 'string') {
    const n = Number(v);
    return Number.isNaN(n) ? 0 : n;
  }
  return NaN;
}

/** An integer value exactly as the engine sent it, or null when it is no integer. */
export function exactReading(entry: unknown): bigint | null {
  const v = member(entry);
  if (typeof v === 'string' && /^-?\d+$/.test(v)) return BigInt(v);
  if (typeof v === 'number' && Number.isSafeInteger(v)) return BigInt(v);
  return null;
}

/** v truncated toward zero and wrapped into signed 32 bits (ToInt32 does exactly this). */
export function int32Of(v: number): number {
  return v | 0;
}

export function hex16(v: number): string {
  return (int32Of(v) & 0xffff).toString(16).toUpperCase().padStart(4, '0');
}

/** The registers a value of the type fills, the most significant word first. */
export function registerWords(v: number, type: string, exact: bigint | null = null): number[] {
  const view = new DataView(new ArrayBuffer(8));
  switch (type) {
    case 'float32':
      view.setFloat32(0, v);
      return [view.getUint16(0), view.getUint16(2)];
    case 'float64':
      view.setFloat64(0, v);
      return [0, 2, 4, 6].map((o) => view.getUint16(o));
    case 'int32':
    case 'uint32':
      view.setUint32(0, int32Of(v) >>> 0);
      return [view.getUint16(0), view.getUint16(2)];
    case 'int64':
    case 'uint64':
      view.setBigUint64(0, BigInt.asUintN(64, exact ?? BigInt(Math.trunc(v))));
      return [0, 2, 4, 6].map((o) => view.getUint16(o));
    default:
      return [int32Of(v) & 0xffff];
  }
}

/** The value's registers in hexadecimal, as one number: float32 230.5 is 0x43668000. */
export function wordsHex(v: number, type: string, exact: bigint | null = null): string {
  return '0x' + registerWords(v, type, exact).map(hex16).join('');
}

const trimZeros = (text: string) => (text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text);

/**
 * A fraction rounded to 15 significant digits for float64 and 4 for every other type, always in plain
 * decimal notation, and never rounding away a digit before the point: 95873.4, not 9.587e+4.
 */
function decimal(v: number, type: string): string {
  if (Number.isInteger(v)) return Math.abs(v) >= 1e21 ? BigInt(v).toString() : String(v);
  const significant = type === 'float64' ? 15 : 4;
  const magnitude = Math.floor(Math.log10(Math.abs(v)));
  const fractionDigits = Math.min(100, Math.max(type === 'float64' ? 0 : 1, significant - 1 - magnitude));
  return trimZeros(v.toFixed(fractionDigits));
}

export function formatValue(v: number, type: string, format: DisplayFormat, exact: bigint | null = null): string {
  if (format === 'hex') return wordsHex(v, type, exact);
  if (format === 'bin')
    return registerWords(v, type, exact)
      .map((w) => w.toString(2).padStart(16, '0'))
      .join('');
  if ((type === 'int64' || type === 'uint64') && exact !== null) return exact.toString();
  return decimal(v, type);
}
