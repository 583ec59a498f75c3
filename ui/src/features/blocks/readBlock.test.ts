import { describe, expect, test } from 'vitest';
import { DEFAULT_BLOCKS, addressLabel, blockSummary, buildTags, tagBlocks, type ReadBlock, type Tag } from './readBlock';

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

describe('tags sent as blocks', () => {
  /** What the engine reads for a block: `count` tags, each its type's size after the one before. */
  const expand = (tags: Tag[]) =>
    tagBlocks(tags).flatMap((b) =>
      Array.from({ length: b.count }, (_, i) => ({ address: b.address + i * tags.find((t) => t.type === b.type)!.quantity, type: b.type, scale: b.scale, area: b.register_area, order: b.endianness })),
    );
  const plain = (tags: Tag[]) => tags.map((t) => ({ address: t.address, type: t.type, scale: t.scale, area: t.register_area, order: t.endianness }));

  test('runs of equal tags at consecutive addresses become one block each, and stand for exactly those tags', () => {
    const blocks: ReadBlock[] = [
      ...DEFAULT_BLOCKS, // float32 blocks that follow each other, then a gap before the uint64 counters
      { name: 'S', address: 3035, quantity: 2, type: 'float32', area: 'holding', scale: 0.1 },
      { name: 'L', address: 3039, quantity: 2, type: 'float32', area: 'holding', endianness: 'little' },
      { name: 'I', address: 3043, quantity: 3, type: 'uint16', area: 'input' },
      { name: 'B', address: 10, quantity: 2, type: 'uint16', area: 'input' }, // addresses going down
    ];
    const tags = buildTags(blocks);
    expect(tagBlocks(tags).map((b) => [b.address, b.count, b.type])).toEqual([
      [2999, 14, 'float32'],
      [3027, 2, 'uint64'],
      [3035, 2, 'float32'],
      [3039, 2, 'float32'],
      [3043, 3, 'uint16'],
      [10, 2, 'uint16'],
    ]);
    expect(expand(tags)).toEqual(plain(tags));
  });
});
