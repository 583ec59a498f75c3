import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { flush, manualTimers, scriptedEngine } from '../../test/fakeEngine';
import type { CommandResult } from '../../lib/commands';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { toggleLock, toggleSimulation } from './simActions';
import { installSimValuePoll } from './simValuePoll';

const pm5560 = BUILTIN_TEMPLATES[0];

describe('simulation controls', () => {
  test('play sends the template and the tick, pause stops; nothing without a running slave', async () => {
    const { store } = makeTestStore();
    const engine = scriptedEngine({ sim_start: null, sim_stop: null });
    store.setState({ activeProfile: pm5560, simSpeed: 500 });
    await toggleSimulation(store, engine.call);
    expect(engine.calls).toEqual([]);

    store.setState({ slaveRunning: true });
    await toggleSimulation(store, engine.call);
    expect(store.getState().simRunning).toBe(true);
    await toggleSimulation(store, engine.call);
    expect(engine.calls).toEqual([['sim_start', { profile: pm5560, intervalMs: 500 }], ['sim_stop', undefined]]);
    expect(logLines(store)).toEqual(['info Simulation started (500ms tick)', 'info Simulation paused']);

    await toggleSimulation(store, scriptedEngine({ sim_start: new Error('Slave not running') }).call);
    expect(store.getState().simRunning).toBe(false);
    expect(logLines(store).at(-1)).toBe('error Sim start failed: Slave not running');
  });

  test('a lock toggles its position; a refused lock changes nothing and logs nothing', async () => {
    const { store } = makeTestStore();
    const engine = scriptedEngine({ sim_lock_register: null });
    await toggleLock(store, engine.call, 3);
    await toggleLock(store, scriptedEngine({ sim_lock_register: new Error('No profile loaded') }).call, 3);
    expect([...store.getState().lockedRegs]).toEqual([3]);
    await toggleLock(store, engine.call, 3);
    expect(engine.calls).toEqual([
      ['sim_lock_register', { registerIndex: 3, locked: true }],
      ['sim_lock_register', { registerIndex: 3, locked: false }],
    ]);
    expect(store.getState().lockedRegs.size).toBe(0);
    expect(logLines(store)).toEqual([]);
  });

  test('values are polled every 500 ms while a template is active and the slave runs; answers for another profile are left out', async () => {
    const { store } = makeTestStore();
    const t = manualTimers();
    let answer: CommandResult<'sim_read_values'> | Error = new Error('No profile loaded');
    installSimValuePoll(store, scriptedEngine({ sim_read_values: () => answer }).call, t.timers);
    store.setState({ activeProfile: pm5560, simValues: [1] });
    expect(t.periods()).toEqual([]);
    store.setState({ slaveRunning: true });
    expect(t.periods()).toEqual([500]);

    t.fire();
    answer = [1, 2, 3];
    t.fire();
    answer = [];
    t.fire();
    await flush();
    expect(store.getState().simValues).toEqual([1]);

    answer = pm5560.registers.map((_, i) => i);
    t.fire();
    await flush();
    expect(store.getState().simValues).toEqual(answer);

    store.setState({ slaveRunning: false });
    expect(t.periods()).toEqual([]);
  });
});
