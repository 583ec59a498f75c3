import { blockProblem, type ReadBlock } from './readBlock';

export const BLOCK_CSV_HEADER = 'name,address,quantity,type,area';

// Written without quoting: the format is meant to be edited by hand and read back by parseBlockCsv.
export function blocksToCsv(blocks: readonly ReadBlock[]): string {
  const lines = [BLOCK_CSV_HEADER];
  for (const b of blocks) lines.push([b.name, b.address, b.quantity, b.type, b.area].join(','));
  return lines.join('\n');
}

export type CsvImport = { blocks: ReadBlock[]; problems: [] } | { blocks: null; problems: string[] };

const COLUMNS = BLOCK_CSV_HEADER.split(',');

/**
 * The blocks of a CSV text, or every line that cannot be read and why: an import is taken whole or
 * not at all. The first line must be the header; columns are separated by commas.
 */
export function parseBlockCsv(text: string): CsvImport {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  while (lines.length > 0 && lines[lines.length - 1].trim() === '') lines.pop();
  if (lines.length === 0) return { blocks: null, problems: ['The file is empty'] };
  const header = lines[0].split(',').map((x) => x.trim().toLowerCase());
  if (header.length < COLUMNS.length || COLUMNS.some((c, i) => header[i] !== c)) {
    const separator = [';', '\t', '|'].find((c) => lines[0].includes(c) && !lines[0].includes(','));
    if (separator !== undefined)
      return { blocks: null, problems: [`Line 1: columns are separated by ${separator === '\t' ? 'tabs' : `"${separator}"`}; the importer reads commas`] };
    return { blocks: null, problems: [`Line 1: the header must be "${BLOCK_CSV_HEADER}"`] };
  }
  const blocks: ReadBlock[] = [];
  const problems: string[] = [];
  lines.slice(1).forEach((line, i) => {
    const row = i + 2;
    if (line.trim() === '') return;
    const f = line.split(',').map((x) => x.trim());
    if (f.length < COLUMNS.length) {
      problems.push(`Line ${row}: ${f.length} columns, expected ${COLUMNS.length}`);
      return;
    }
    const number = (t: string) => (t === '' ? NaN : Number(t));
    const block = { name: f[0], address: number(f[1]), quantity: number(f[2]), type: f[3], area: f[4] };
    const problem = blockProblem(block);
    if (problem !== null) problems.push(`Line ${row}: ${problem}`);
    else blocks.push(block);
  });
  if (problems.length > 0) return { blocks: null, problems };
  if (blocks.length === 0) return { blocks: null, problems: ['The file has no blocks'] };
  return { blocks, problems: [] };
}
