import type { EditingTag } from '../../store/types';
import type { Tag } from '../blocks/readBlock';
import { isBitArea, type ValueRow } from './rows';

export const WRITE_TYPES = [
  { value: 'int16', label: 'Int16' },
  { value: 'uint16', label: 'UInt16' },
  { value: 'int32', label: 'Int32' },
  { value: 'uint32', label: 'UInt32' },
  { value: 'float32', label: 'Float32' },
  { value: 'float64', label: 'Float64' },
  { value: 'bool', label: 'Bool' },
  { value: 'string', label: 'String' },
] as const;

/**
 * The number sent for a typed value; null (which the engine refuses) when the text is no number.
 * Number() already ignores surrounding blanks and reads exponents and 0x forms.
 */
export function writeNumber(text: string, type: string): number | null {
  if (type === 'bool') return text === 'true' ? 1 : 0;
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// Types the engine has no decoder for: a bit row ("bool") and a text register ("string") are written
// as one raw register, the same way they are read.
const RAW_REGISTER_TYPES = new Set(['bool', 'string']);

/** The tag a write goes to: the engine always writes with the tag's own data type. */
export function writeTarget(tag: EditingTag, chosenType: string): Tag {
  return {
    name: tag.name,
    address: tag.address,
    quantity: 1,
    area: tag.area,
    register_area: tag.area,
    type: chosenType === 'bool' || RAW_REGISTER_TYPES.has(tag.type) ? 'uint16' : tag.type,
    scale: 1,
  };
}

/**
 * The value a write starts from, as decimal text that writes back exactly what was read: the table's
 * text may be hex, binary or rounded to four digits, and writing that back would change the device.
 * A float32 gets the fewest digits that still give the same float32.
 */
export function editText(v: number, type: string): string {
  if (!Number.isFinite(v)) return '';
  if (type !== 'float32' || Number.isInteger(v)) return String(v);
  const f = Math.fround(v);
  // Nine significant digits always suffice for a float32.
  for (let digits = 1; digits <= 9; digits++) {
    const text = String(Number(v.toPrecision(digits)));
    if (Math.fround(Number(text)) === f) return text;
  }
  return String(v);
}

/** The write dialog's tag for a table row. */
export function editingTagFor(row: ValueRow): EditingTag {
  return {
    name: row.name,
    address: row.rawAddress,
    type: isBitArea(row.area) ? 'bool' : row.type,
    area: row.area ?? 'holding',
    currentValue: row.exact ?? editText(row.reading, row.type),
  };
}
