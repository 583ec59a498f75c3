import { addressLabel, registerSize, tagName, type ReadBlock } from '../blocks/readBlock';
import { exactReading, formatValue, hex16, numericReading, wordsHex, type DisplayFormat } from './formatValue';

export interface ValueRow {
  name: string;
  address: string;
  rawAddress: number;
  hex: string;
  type: string;
  area?: string;
  value: string;
  /** The number behind `value` (a text row: its first register); NaN when there is none. */
  reading: number;
  /** Why the value was not read, as the engine gave it. */
  error?: string;
  /** A 64-bit integer exactly as read, where `reading` may be rounded; null for other types. */
  exact?: bigint | null;
  _blockIdx: number;
}

export interface RowOptions {
  format: DisplayFormat;
  oneBased: boolean;
}

export const NO_VALUE = '—';

export function isBitArea(area: string | undefined): boolean {
  return area === 'coil' || area === 'discrete';
}

/** Why the values of a poll were not read, one entry per value (null where it was read). */
export type ReadErrors = readonly (string | null | undefined)[];

function errorAt(errors: ReadErrors | undefined, from: number, count: number): string | undefined {
  for (let i = from; errors && i < from + count; i++) if (typeof errors[i] === 'string') return errors[i] as string;
  return undefined;
}

function stringRow(block: ReadBlock, blockIdx: number, values: readonly unknown[], p: number, opts: RowOptions, errors?: ReadErrors): ValueRow {
  const regs: number[] = [];
  for (let i = 0; i < block.quantity; i++) regs.push(numericReading(values[p + i]));
  let text = '';
  for (const r of regs) {
    if (Number.isNaN(r)) continue;
    const w = r | 0;
    text += String.fromCharCode((w >> 8) & 0xff, w & 0xff);
  }
  text = text.replace(/\0+$/, '');
  return {
    name: block.name,
    address: addressLabel(block.address, block.area, opts.oneBased),
    rawAddress: block.address,
    hex: regs.map((r) => (Number.isNaN(r) ? '????' : hex16(r))).join(' '),
    type: 'string',
    value: text === '' ? NO_VALUE : text,
    reading: regs.length > 0 ? regs[0] : NaN,
    error: errorAt(errors, p, block.quantity),
    _blockIdx: blockIdx,
  };
}

function elementRow(block: ReadBlock, blockIdx: number, i: number, entry: unknown, opts: RowOptions, error?: string | null): ValueRow {
  const rawAddress = block.address + i * registerSize(block.type);
  const v = numericReading(entry);
  const exact = block.type === 'int64' || block.type === 'uint64' ? exactReading(entry) : null;
  const missing = Number.isNaN(v);
  let value: string;
  if (missing) value = NO_VALUE;
  else if (isBitArea(block.area)) value = v !== 0 ? 'ON' : 'OFF';
  else value = formatValue(v, block.type, opts.format, exact);
  return {
    name: tagName(block.name, rawAddress),
    address: addressLabel(rawAddress, block.area, opts.oneBased),
    rawAddress,
    hex: missing ? '---' : isBitArea(block.area) ? '0x' + hex16(v) : wordsHex(v, block.type, exact),
    type: block.type,
    area: block.area,
    value,
    reading: v,
    error: error ?? undefined,
    exact,
    _blockIdx: blockIdx,
  };
}

/** Position of each block's first tag in the poll result. */
export function blockOffsets(blocks: readonly ReadBlock[]): number[] {
  const offsets: number[] = [];
  let p = 0;
  for (const b of blocks) {
    offsets.push(p);
    p += b.quantity;
  }
  return offsets;
}

export function rowsOfBlock(
  blocks: readonly ReadBlock[],
  blockIdx: number,
  values: readonly unknown[],
  opts: RowOptions,
  offset = blockOffsets(blocks)[blockIdx],
  errors?: ReadErrors,
): ValueRow[] {
  const b = blocks[blockIdx];
  if (b.type === 'string') return [stringRow(b, blockIdx, values, offset, opts, errors)];
  const rows: ValueRow[] = [];
  for (let i = 0; i < b.quantity; i++) rows.push(elementRow(b, blockIdx, i, values[offset + i], opts, errors?.[offset + i]));
  return rows;
}

export function buildRows(blocks: readonly ReadBlock[], values: readonly unknown[], opts: RowOptions, errors?: ReadErrors): ValueRow[] {
  const offsets = blockOffsets(blocks);
  return blocks.flatMap((_, idx) => rowsOfBlock(blocks, idx, values, opts, offsets[idx], errors));
}

function rowCount(block: ReadBlock): number {
  return block.type === 'string' ? 1 : Math.max(0, block.quantity);
}

/**
 * The one-line summary of a poll over all blocks, or null when there is no row. Only the first and
 * last rows are built, so a large table costs nothing extra per poll.
 */
export function pollSummary(blocks: readonly ReadBlock[], values: readonly unknown[], opts: RowOptions): string | null {
  const counts = blocks.map(rowCount);
  const total = counts.reduce((a, b) => a + b, 0);
  if (total === 0) return null;
  const offsets = blockOffsets(blocks);
  const rowAt = (blockIdx: number, i: number) => {
    const b = blocks[blockIdx];
    return b.type === 'string'
      ? stringRow(b, blockIdx, values, offsets[blockIdx], opts)
      : elementRow(b, blockIdx, i, values[offsets[blockIdx] + i], opts);
  };
  const firstBlock = counts.findIndex((c) => c > 0);
  const lastBlock = counts.length - 1 - [...counts].reverse().findIndex((c) => c > 0);
  const first = rowAt(firstBlock, 0);
  if (total === 1) return `${first.name}=${first.value}`;
  const last = rowAt(lastBlock, counts[lastBlock] - 1);
  return `${first.name}…${last.name} (${total} regs)`;
}

/** A row as copied: its cells as shown, separated by tabs (a spreadsheet takes them as cells). */
export function rowText(row: ValueRow): string {
  return [row.name, row.address, row.hex, row.type, row.value].join('\t');
}

export function pollLine(pollCount: number, summary: string, latency: number): string {
  return `Poll #${pollCount}: ${summary} (${latency}ms)`;
}
