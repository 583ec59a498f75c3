import { isBlockQuantity, type ReadBlock } from './readBlock';
import { readsAsNumber } from '../../lib/numberText';

export const BLOCK_CSV_HEADER = 'name,address,quantity,type,area';

// Written without quoting: the format is meant to be edited by hand and read back by parseBlockCsv.
export function blocksToCsv(blocks: readonly ReadBlock[]): string {
  const lines = [BLOCK_CSV_HEADER];
  for (const b of blocks) lines.push([b.name, b.address, b.quantity, b.type, b.area].join(','));
  return lines.join('\n');
}

/** The blocks found in a CSV text; the first line is always taken as a header. */
export function parseBlockCsv(text: string): ReadBlock[] {
  const lines = text.trim().split('\n').slice(1);
  const blocks: ReadBlock[] = [];
  for (const line of lines) {
    const f = line.split(',').map((x) => x.trim());
    if (f.length < 5 || !readsAsNumber(f[1]) || !readsAsNumber(f[2])) continue;
    const quantity = Number(f[2]);
    if (!isBlockQuantity(quantity)) continue;
    blocks.push({ name: f[0], address: Number(f[1]), quantity, type: f[3], area: f[4] });
  }
  return blocks;
}
