import type { EditingTag } from '../blocks/blockFields';
import { integerRange } from '../../lib/dataTypes';
import { registerSize, type Tag } from '../blocks/readBlock';
import { isBitArea, type ValueRow } from './rows';

/** The type name the dialog shows for each type a row can have. */
export const TYPE_LABELS: Record<string, string> = {
  bool: 'Bool',
  int16: 'Int16',
  uint16: 'UInt16',
  int32: 'Int32',
  uint32: 'UInt32',
  int64: 'Int64',
  uint64: 'UInt64',
  float32: 'Float32',
  float64: 'Float64',
  // A text row is written as its first register.
  string: 'UInt16 (first register)',
};

const FLOAT32_MAX = 3.4028234663852886e38;
const SAFE = BigInt(Number.MAX_SAFE_INTEGER);

/** What a write sends: a JSON number, or decimal digits where a number would lose precision. */
export type WriteValue = number | string;
export type ParsedWrite = { ok: true; value: WriteValue } | { ok: false; error: string };

/** The type a row is written with: a text row writes its first register. */
export function writeType(rowType: string): string {
  return rowType === 'string' ? 'uint16' : rowType;
}

function wholeNumber(text: string): bigint | null {
  if (/^[+-]?\d+$/.test(text)) return BigInt(text);
  if (/^0x[0-9a-f]+$/i.test(text)) return BigInt(text);
  const n = Number(text);
  if (Number.isSafeInteger(n)) return BigInt(n);
  return null;
}

/**
 * The value typed in the write dialog as the row's type holds it, or why it cannot hold it. Nothing is
 * clamped, truncated or rounded to fit: a value the type cannot hold is refused.
 */
export function parseWriteValue(raw: string, rowType: string): ParsedWrite {
  const type = writeType(rowType);
  const text = raw.trim();
  if (type === 'bool') {
    if (text === 'true') return { ok: true, value: 1 };
    if (text === 'false') return { ok: true, value: 0 };
    return { ok: false, error: 'Choose True or False' };
  }
  if (text === '') return { ok: false, error: 'Enter a value' };
  const range = integerRange(type);
  if (range) {
    const n = wholeNumber(text);
    if (n === null) {
      const f = Number(text);
      if (!Number.isFinite(f) || !/\d/.test(text)) return { ok: false, error: `"${text}" is not a number` };
      if (!Number.isInteger(f)) return { ok: false, error: `${text} is not a whole number; ${type} holds whole numbers only` };
      return { ok: false, error: `${text} is out of range for ${type} (${range[0]} to ${range[1]})` };
    }
    if (n < range[0] || n > range[1]) return { ok: false, error: `${text} is out of range for ${type} (${range[0]} to ${range[1]})` };
    return { ok: true, value: n > SAFE || n < -SAFE ? n.toString() : Number(n) };
  }
  const f = Number(text);
  if (!/\d/.test(text) || Number.isNaN(f)) return { ok: false, error: `"${text}" is not a number` };
  if (!Number.isFinite(f) || (type === 'float32' && Math.abs(f) > FLOAT32_MAX))
    return { ok: false, error: `${text} is out of range for ${type}` };
  return { ok: true, value: f };
}

/** The tag a write goes to: the row's own registers, written with the row's own type. */
export function writeTarget(tag: EditingTag): Tag {
  // A bit is written as one coil; the engine takes it as a 16-bit value of 0 or 1.
  const type = isBitArea(tag.area) ? 'uint16' : writeType(tag.type);
  return {
    name: tag.name,
    address: tag.address,
    quantity: registerSize(type),
    area: tag.area,
    register_area: tag.area,
    type,
    scale: 1,
  };
}

/**
 * The value a write starts from, as decimal text that writes back exactly what was read: the table's
 * text may be hex, binary or rounded to four digits, and writing that back would change the device.
 * A float32 gets the fewest digits that still give the same float32.
 */
export function editText(v: number | bigint, type: string): string {
  if (typeof v === 'bigint') return v.toString();
  if (!Number.isFinite(v)) return '';
  if (type !== 'float32' || Number.isInteger(v)) return plainDecimal(v);
  const f = Math.fround(v);
  // Nine significant digits always suffice for a float32.
  for (let digits = 1; digits <= 9; digits++) {
    const text = String(Number(v.toPrecision(digits)));
    if (Math.fround(Number(text)) === f) return text;
  }
  return String(v);
}

// Integers from 1e21 on print with an exponent in String().
function plainDecimal(v: number): string {
  return Number.isInteger(v) && Math.abs(v) >= 1e21 ? BigInt(v).toString() : String(v);
}

/** The write dialog's tag for a table row. */
export function editingTagFor(row: ValueRow): EditingTag {
  return {
    name: row.name,
    address: row.rawAddress,
    type: isBitArea(row.area) ? 'bool' : row.type,
    area: row.area ?? 'holding',
    currentValue: editText(row.exact ?? row.reading, row.type),
  };
}
