import type { SimDeviceProfile, SimRegisterDef } from '../templates/templateTypes';
import type { ReadBlock } from '../blocks/readBlock';
import { typeRegisters } from '../../lib/dataTypes';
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

/**
 * One row per quantity where the engine placed it (`places`: template_read_blocks' answer, one block
 * per quantity). A float32 or uint64 quantity in holding registers in big-endian order, unscaled, is
 * decoded from the registers as a master reads it; any other (another table, type, word order or a
 * scale) shows the simulation's value, and its registers where the workspace holds them.
 */
export function decodePlaced(
  profile: SimDeviceProfile,
  places: readonly ReadBlock[],
  regs: readonly number[],
  values: readonly number[],
  grouped: NumberFormat = groupedInteger,
): DecodedRow[] {
  return profile.registers.map((q, index) => {
    const place = places[index];
    const holding = place.area === 'holding';
    const size = holding ? typeRegisters(place.type) : 0;
    const words: number[] = [];
    for (let i = 0; i < size; i++) words.push(regs[place.address + i] ?? 0);
    const bigEndian = (place.endianness ?? 'big') === 'big' && (place.scale ?? 1) === 1;
    let decoded: string;
    if (holding && bigEndian && place.type === 'float32') decoded = withUnit(wordsToFloat32(words[0], words[1]).toFixed(decimalsFor(q.drift)), q.unit);
    else if (holding && bigEndian && place.type === 'uint64') decoded = withUnit(grouped(wordsToCounter(words)), q.unit);
    else if (place.area === 'coil' || place.area === 'discrete') decoded = Number.isFinite(values[index]) ? (values[index] ? '1' : '0') : '—';
    else decoded = liveValueText(q, values[index], grouped);
    const order = place.endianness && place.endianness !== 'big' ? ` ${place.endianness}` : '';
    const scale = (place.scale ?? 1) !== 1 ? ` ×${place.scale}` : '';
    return {
      index,
      name: q.name,
      address: place.address,
      rawHex: holding ? words.map(hex16).join(' ') : '—',
      decimal: holding ? words.join(', ') : '—',
      type: `${place.type}${order}${scale}${holding ? '' : ` · ${place.area}`}`,
      decoded,
    };
  });
}

/** A simulated value as the "Live Values" list shows it; "—" when the engine gave none. */
export function liveValueText(q: SimRegisterDef, value: number | undefined, grouped: NumberFormat = groupedInteger): string {
  if (value === undefined || !Number.isFinite(value)) return '—';
  const text = q.isCounter ? grouped(Math.floor(value)) : value.toFixed(decimalsFor(q.drift));
  return withUnit(text, q.unit);
}
