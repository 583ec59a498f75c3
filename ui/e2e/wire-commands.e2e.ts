import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { api, engineBin, startEngine, tempDir, type Engine } from './harness.mjs';
import { commands } from '../src/lib/commands';

interface Listed {
  name: string;
  arguments: { name: string; required: boolean }[];
}

function skipped(): boolean {
  const bin = engineBin();
  if (bin && fs.existsSync(bin) && path.basename(bin) !== 'fake-engine.mjs') return false;
  console.warn('BRIMLET_BIN does not name a built brimlet: skipping the check of the wire description');
  return true;
}

/** "command: what differs" for every difference between the interface's description and the engine's list. */
function differences(listed: Listed[]): string[] {
  const described: Record<string, Record<string, { required: boolean }>> = Object.fromEntries(
    Object.entries(commands).map(([name, c]) => [name, c.args]),
  );
  const out: string[] = [];
  const engineNames = new Set(listed.map((c) => c.name));
  for (const name of Object.keys(described))
    if (!engineNames.has(name)) out.push(`${name}: described in the interface, unknown to the engine`);
  for (const { name, arguments: args } of listed) {
    const ours = described[name];
    if (!ours) {
      out.push(`${name}: registered in the engine, missing from the interface's description`);
      continue;
    }
    const theirs = new Map(args.map((a) => [a.name, a.required]));
    for (const [arg, required] of theirs) {
      if (!(arg in ours)) out.push(`${name}: the engine's argument \`${arg}\` is not described`);
      else if (ours[arg].required !== required)
        out.push(`${name}: \`${arg}\` is ${required ? 'required' : 'optional'} in the engine, not in the description`);
    }
    for (const arg of Object.keys(ours)) if (!theirs.has(arg)) out.push(`${name}: \`${arg}\` is not an argument of the engine's`);
  }
  return out;
}

// The interface's description of the wire (its command names, argument names and which of them are
// required) is the engine's own table: a renamed argument on either side fails here.
describe.skipIf(skipped())('the wire description matches the engine', () => {
  let engine: Engine;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-wire-') });
  });
  afterAll(async () => {
    await engine?.stop();
  });

  test('every command and argument, required or optional, on both sides', async () => {
    const listed = (await api(engine, 'list_commands')) as Listed[];
    expect(listed.length).toBeGreaterThan(40);
    expect(differences(listed)).toEqual([]);
  });

  test('the comparison notices each kind of drift', () => {
    const real = Object.entries(commands).map(([name, args]) => ({
      name,
      arguments: Object.entries(args.args).map(([arg, a]) => ({ name: arg, required: a.required })),
    }));
    expect(differences(real)).toEqual([]);
    const drifted = real
      .filter((c) => c.name !== 'sim_stop')
      .map((c) => {
        if (c.name === 'slave_read_registers') return { ...c, arguments: c.arguments.map((a) => (a.name === 'count' ? { ...a, name: 'length' } : a)) };
        if (c.name === 'sim_start') return { ...c, arguments: c.arguments.map((a) => (a.name === 'seed' ? { ...a, required: true } : a)) };
        return c;
      });
    drifted.push({ name: 'brand_new', arguments: [] });
    expect(differences(drifted).sort()).toEqual([
      'brand_new: registered in the engine, missing from the interface\'s description',
      'sim_start: `seed` is required in the engine, not in the description',
      'sim_stop: described in the interface, unknown to the engine',
      'slave_read_registers: `count` is not an argument of the engine\'s',
      'slave_read_registers: the engine\'s argument `length` is not described',
    ]);
  });
});
