import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { scriptedEngine } from '../../test/fakeEngine';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { buildTags } from './readBlock';
import { loadTemplateBlocks } from './templateBlocks';

const [pm5560] = BUILTIN_TEMPLATES;
// What the engine answers for a template with a scaled input register and a counter.
const answer = [
  { name: 'Temperature', address: 100, quantity: 1, area: 'input', type: 'int16', scale: 0.01 },
  { name: 'Energy', address: 3027, quantity: 1, area: 'holding', type: 'uint64', scale: 1, endianness: 'big' },
];

describe('blocks from a device template', () => {
  test('replace the blocks, once confirmed, and read with their scale and word order', async () => {
    const { device: store } = makeTestStore();
    const engine = scriptedEngine({ template_read_blocks: answer });
    const asked: string[] = [];
    const before = store.getState().blocks.length;
    await loadTemplateBlocks(store, engine.call, pm5560, (q) => (asked.push(q), true));
    expect(engine.calls).toEqual([['template_read_blocks', { profile: pm5560 }]]);
    expect(asked).toEqual([`Replace the ${before} blocks with the 2 of Schneider Electric PM5560?`]);
    expect(store.getState().blocks).toEqual(answer);
    expect(buildTags(store.getState().blocks)).toMatchObject([
      { name: 'Temperature_100', area: 'input', type: 'int16', scale: 0.01 },
      { name: 'Energy_3027', quantity: 4, type: 'uint64', scale: 1, endianness: 'big' },
    ]);
    expect(logLines(store)).toEqual(['info Loaded 2 blocks from template Schneider Electric PM5560']);
  });

  test.each([
    ['the engine refuses the template', new Error('quantity "x" (registers[0]): unknown area "y"'), 'quantity "x" (registers[0]): unknown area "y"'],
    ['an answer that is not blocks', [{ name: 'x', address: 70000, quantity: 1, area: 'holding', type: 'uint16' }], 'x: start 70000 is past 65535'],
  ])('keep the blocks when %s', async (_, reply, why) => {
    const { device: store } = makeTestStore();
    const before = store.getState().blocks;
    await loadTemplateBlocks(store, scriptedEngine({ template_read_blocks: reply }).call, pm5560, () => true);
    expect(store.getState().blocks).toBe(before);
    expect(store.getState().blockProblem).toBe(`Template not loaded: ${why}`);
  });
});
