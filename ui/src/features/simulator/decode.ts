import type { SimDeviceProfile, SimRegisterDef } from '../../store/types';
import { decimalsFor, quantitySize } from '../templates/deviceProfile';
import { hex16 } from '../values/formatValue';

const scratch = new DataView(new ArrayBuffer(4));

/** The IEEE-754 single whose bit pattern is w0 × 65536 + w1 (w0 at the lower address). */
export function wordsToFloat32(w0: number, w1: number): number {
  scratch.setUint16(0, w0);
  scratch.setUint16(2, w1);
  return scratch.getFloat32(0);
}

/** The unsigned 64-bit counter of four words, most significant first, as a double. */
export function wordsToCounter(w: readonly number[]): number {
  return (w[0] * 65536 + w[1]) * 4294967296 + (w[2] * 65536 + w[3]);
}

function withUnit(text: string, unit: string): string {
  return unit === '' ? text : `${text} ${unit}`;
}

export type NumberFormat = (n: number) => string;

// One formatter for all: toLocaleString builds a new one on every call, which costs milliseconds.
const grouping = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });

/** The locale's digit grouping, no decimals. */
export const groupedInteger: NumberFormat = (n) => grouping.format(n);

export interface DecodedRow {
  index: number;
  name: string;
  address: number;
  rawHex: string;
  decimal: string;
  type: string;
  decoded: string;
}

/** One row per quantity of the template, decoded from the slave's registers as a master reads them. */
export function decodeProfile(profile: SimDeviceProfile, regs: readonly number[], grouped: NumberFormat = groupedInteger): DecodedRow[] {
  const rows: DecodedRow[] = [];
  let offset = 0;
  profile.registers.forEach((q, index) => {
    const address = profile.baseAddress + offset;
    const size = quantitySize(q);
    const words: number[] = [];
    // Registers past the end of what was read count as 0.
    for (let i = 0; i < size; i++) words.push(regs[address + i] ?? 0);
    const value = q.isCounter ? grouped(wordsToCounter(words)) : wordsToFloat32(words[0], words[1]).toFixed(decimalsFor(q.drift));
    rows.push({
      index,
      name: q.name,
      address,
      rawHex: words.map(hex16).join(' '),
      decimal: words.join(', '),
      type: q.isCounter ? 'UInt64 Counter BE' : 'Float32 BE',
      decoded: withUnit(value, q.unit),
    });
    offset += size;
  });
  return rows;
}

/** A simulated value as the "Live Values" list shows it; "—" when the engine gave none. */
export function liveValueText(q: SimRegisterDef, value: number | undefined, grouped: NumberFormat = groupedInteger): string {
  if (value === undefined || !Number.isFinite(value)) return '—';
  const text = q.isCounter ? grouped(Math.floor(value)) : value.toFixed(decimalsFor(q.drift));
  return withUnit(text, q.unit);
}
