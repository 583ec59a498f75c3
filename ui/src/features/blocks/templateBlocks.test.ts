import { expect, test } from 'vitest';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { templateBlocks } from './templateBlocks';
import { buildTags } from './readBlock';

test('a template becomes one block per quantity at its own address, counters as uint64, in big-endian order', () => {
  const pm5560 = BUILTIN_TEMPLATES.find((t) => t.model === 'PM5560')!;
  const blocks = templateBlocks(pm5560);
  expect(blocks).toHaveLength(pm5560.registers.length);
  expect(blocks[0]).toEqual({ name: 'Voltage_L1N', address: 2999, quantity: 1, type: 'float32', area: 'holding', endianness: 'big' });
  expect(blocks.slice(-2).map((b) => [b.name, b.address, b.type])).toEqual([
    ['Energy_Import', 3027, 'uint64'],
    ['Energy_Export', 3031, 'uint64'],
  ]);
  // The tags cover the template's registers exactly, without overlap.
  const tags = buildTags(blocks);
  expect(tags.at(-1)!.address + tags.at(-1)!.quantity).toBe(3035);
  for (let i = 1; i < tags.length; i++) expect(tags[i].address).toBe(tags[i - 1].address + tags[i - 1].quantity);
});
