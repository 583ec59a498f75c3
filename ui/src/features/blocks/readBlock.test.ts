import { describe, expect, test } from 'vitest';
import { DEFAULT_BLOCKS, addressLabel, blockSummary, buildTags, type ReadBlock } from './readBlock';

describe('tag list from blocks', () => {
  test('the default blocks give 14 float32 tags and the two 64-bit energy counters, named by block and address', () => {
    const tags = buildTags(DEFAULT_BLOCKS);
    expect(tags).toHaveLength(16);
    expect(tags.slice(0, 4).map((t) => t.name)).toEqual(['Voltage_2999', 'Voltage_3001', 'Voltage_3003', 'Current_3005']);
    expect(tags.slice(0, 14).every((t) => t.quantity === 2 && t.type === 'float32' && t.scale === 1)).toBe(true);
    expect(tags.slice(14).map((t) => [t.name, t.address, t.quantity, t.type])).toEqual([
      ['Energy_3027', 3027, 4, 'uint64'],
      ['Energy_3031', 3031, 4, 'uint64'],
    ]);
  });

  test('addresses are zero-padded to three digits and step by the register size', () => {
    const blocks: ReadBlock[] = [
      { name: 'T', address: 5, quantity: 2, type: 'uint16', area: 'input' },
      { name: 'D', address: 100, quantity: 2, type: 'float64', area: 'holding' },
    ];
    const tags = buildTags(blocks);
    expect(tags.map((t) => [t.name, t.address])).toEqual([
      ['T_005', 5],
      ['T_006', 6],
      ['D_100', 100],
      ['D_104', 104],
    ]);
    expect(tags[0]).toMatchObject({ area: 'input', register_area: 'input' });
    expect(blockSummary(blocks[1], false)).toBe('100-107 · 2x float64 · holding');
  });

  test('a text block is read as one raw register per element', () => {
    const tags = buildTags([{ name: 'S', address: 0, quantity: 3, type: 'string', area: 'holding' }]);
    expect(tags.map((t) => [t.name, t.type, t.quantity])).toEqual([
      ['S_000', 'uint16', 1],
      ['S_001', 'uint16', 1],
      ['S_002', 'uint16', 1],
    ]);
  });
});

test.each([
  ['holding', false, '0'],
  ['holding', true, '40001'],
  ['input', true, '30001'],
  ['discrete', true, '10001'],
  ['coil', true, '1'],
  ['other', true, '1'],
])('address label of 0 in %s (1-based %s) is %s', (area, oneBased, label) => {
  expect(addressLabel(0, area, oneBased)).toBe(label);
});

test("a block's own word order goes out on each of its tags; without one the tags carry none", () => {
  const tags = buildTags([
    { name: 'E', address: 0, quantity: 2, type: 'uint64', area: 'holding', endianness: 'reversed' },
    { name: 'V', address: 8, quantity: 1, type: 'uint32', area: 'holding' },
  ]);
  expect(tags.map((t) => [t.address, t.type, t.endianness])).toEqual([
    [0, 'uint64', 'reversed'],
    [4, 'uint64', 'reversed'],
    [8, 'uint32', undefined],
  ]);
  expect('endianness' in tags[2]).toBe(false);
});
