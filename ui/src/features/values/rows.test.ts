import { describe, expect, test } from 'vitest';
import { buildRows, pollLine, pollSummary, rowsOfBlock } from './rows';
import { DEFAULT_BLOCKS, type ReadBlock } from '../blocks/readBlock';

const dec = { format: 'dec' as const, oneBased: false };
const f = (v: number | null) => ({ Float64: v });

describe('value rows', () => {
  test('each block tab takes its own slice of the poll result', () => {
    const values = Array.from({ length: 18 }, (_, i) => f(i + 0.5));
    const voltage = rowsOfBlock(DEFAULT_BLOCKS, 0, values, dec);
    expect(voltage.map((r) => [r.name, r.value])).toEqual([
      ['Voltage_2999', '0.5'],
      ['Voltage_3001', '1.5'],
      ['Voltage_3003', '2.5'],
    ]);
    expect(rowsOfBlock(DEFAULT_BLOCKS, 1, values, dec)[0]).toMatchObject({ name: 'Current_3005', value: '3.5' });
  });

  test('before the first read every row shows no value', () => {
    const [row] = buildRows(DEFAULT_BLOCKS.slice(0, 1), [], dec);
    expect(row).toMatchObject({ value: '—', hex: '---' });
  });

  test('a text block becomes one row of characters, with its registers in hex', () => {
    const block: ReadBlock = { name: 'Label', address: 10, quantity: 3, type: 'string', area: 'holding' };
    const [row] = buildRows([block], [f(0x4142), f(0x4300), f(null)], { format: 'hex', oneBased: true });
    expect(row).toMatchObject({ name: 'Label', value: 'ABC', hex: '4142 4300 ????', address: '40011', rawAddress: 10 });
    expect(buildRows([block], [], dec)[0].value).toBe('—');
  });

  test('coils and discrete inputs show ON and OFF whatever the format', () => {
    const block: ReadBlock = { name: 'C', address: 0, quantity: 2, type: 'uint16', area: 'coil' };
    expect(buildRows([block], [f(1), f(0)], { format: 'bin', oneBased: false }).map((r) => [r.value, r.hex])).toEqual([
      ['ON', '0x0001'],
      ['OFF', '0x0000'],
    ]);
  });
});

describe('poll line', () => {
  test('many rows name the first and last row and the count over all blocks', () => {
    expect(pollSummary(DEFAULT_BLOCKS, [], dec)).toBe('Voltage_2999…Energy_3031 (16 regs)');
    expect(pollLine(7, 'x', 12)).toBe('Poll #7: x (12ms)');
  });

  test('a single row shows its value; no rows give no line', () => {
    const one: ReadBlock[] = [{ name: 'T', address: 1, quantity: 1, type: 'int16', area: 'holding' }];
    expect(pollSummary(one, [f(-3)], dec)).toBe('T_001=-3');
    expect(pollSummary([], [], dec)).toBeNull();
  });
});

test('64-bit integers are shown with every digit, in decimal, hex and binary', () => {
  const blocks = [{ name: 'E', address: 10, quantity: 2, type: 'uint64', area: 'holding' }];
  const values = [{ Uint64: '18446744073709551557' }, { Uint64: 7 }];
  const dec = buildRows(blocks, values, { format: 'dec', oneBased: false });
  expect(dec.map((r) => [r.address, r.value, r.hex, r.exact])).toEqual([
    ['10', '18446744073709551557', '0xFFFFFFFFFFFFFFC5', 18446744073709551557n],
    ['14', '7', '0x0000000000000007', 7n],
  ]);
  const signed = buildRows([{ ...blocks[0], type: 'int64', quantity: 1 }], [{ Int64: '-9007199254740993' }], { format: 'hex', oneBased: false });
  expect([signed[0].value, signed[0].exact]).toEqual(['0xFFDFFFFFFFFFFFFF', -9007199254740993n]);
});
