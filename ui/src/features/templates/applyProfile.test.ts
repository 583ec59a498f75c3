import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { scriptedEngine } from '../../test/fakeEngine';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { buildCustomTemplate, FIRST_REGISTER_ROW } from './customTemplates';
import { applyProfile } from './applyProfile';

const [pm5560, sma] = BUILTIN_TEMPLATES;
const ok = { slave_stop: null, slave_start: null, slave_start_rtu_virtual: '/dev/pts/9', sim_load_profile: null, sim_stop: null };

describe('applying a template', () => {
  test('with the slave stopped: active, sized, start values shown, nothing sent', async () => {
    const { store } = makeTestStore();
    store.setState({ simRunning: true });
    const engine = scriptedEngine(ok);
    await applyProfile(store, engine.call, pm5560);
    expect(engine.calls).toEqual([]);
    expect(store.getState()).toMatchObject({ activeProfile: pm5560, slaveRegCount: 3035, simRunning: false });
    expect(store.getState().simValues.slice(0, 3)).toEqual([230.2, 229.8, 230.5]);
  });

  test.each([
    ['another size restarts the slave, then loads', 100, ['slave_stop', 'slave_start', 'sim_load_profile'], ['info Slave restarted with 30815 registers for profile']],
    ['the same size only loads', 30815, ['sim_load_profile'], []],
  ])('while running: %s', async (_, count, commands, restartLines) => {
    const { store } = makeTestStore();
    store.setState({ slaveRunning: true, slaveRegCount: count });
    const engine = scriptedEngine(ok);
    await applyProfile(store, engine.call, sma);
    expect(engine.names()).toEqual(commands);
    if (commands.includes('slave_start'))
      expect(engine.calls[1][1]).toEqual({ config: { port: 5020, unit_id: 1, register_count: 30815, bind_addr: '0.0.0.0' } });
    expect(engine.calls.at(-1)).toEqual(['sim_load_profile', { profile: sma }]);
    expect(logLines(store)).toEqual([...restartLines, 'info Loaded profile: SMA STP 60-US-10 (base 30769, 46 u16 regs)']);
    expect(store.getState()).toMatchObject({ slaveRunning: true, slaveRegCount: 30815 });
  });

  test('a restart after switching to RTU with the virtual port comes back on a virtual port', async () => {
    const { store } = makeTestStore();
    store.setState({ slaveRunning: true, slaveTransport: 'rtu', slaveRtuVirtualPort: true });
    const engine = scriptedEngine(ok);
    await applyProfile(store, engine.call, buildCustomTemplate('Pump', [FIRST_REGISTER_ROW], 5));
    expect(engine.calls[1]).toEqual(['slave_start_rtu_virtual', { registerCount: 2, unitId: 1 }]);
    expect(store.getState()).toMatchObject({ slaveVirtualPortPath: '/dev/pts/9', slaveRegCount: 2 });
  });

  test.each([
    ['no serial port chosen', { slaveTransport: 'rtu' }, {}, 'error No serial port selected', ['slave_stop', 'sim_stop']],
    ['the new start refused', {}, { slave_start: new Error('Address already in use') }, 'error Slave restart failed: Address already in use', ['slave_stop', 'slave_start', 'sim_stop']],
  ] as const)('a restart that cannot start again shows the slave stopped: %s', async (_, fields, answers, line, commands) => {
    const { store } = makeTestStore();
    store.setState({ slaveRunning: true, simRunning: true, slaveRegs: [1, 2], ...fields });
    const engine = scriptedEngine({ ...ok, ...answers });
    await applyProfile(store, engine.call, pm5560);
    expect(engine.names()).toEqual(commands);
    expect(logLines(store)).toEqual([line]);
    expect(store.getState()).toMatchObject({ slaveRunning: false, simRunning: false, slaveRegs: [], activeProfile: pm5560, slaveRegCount: 3035 });
  });

  test('a refused load leaves the template active in the interface only', async () => {
    const { store } = makeTestStore();
    store.setState({ slaveRunning: true, slaveRegCount: 3035 });
    await applyProfile(store, scriptedEngine({ sim_load_profile: new Error('Slave not running') }).call, pm5560);
    expect(logLines(store)).toEqual(['error Load profile failed: Slave not running']);
    expect(store.getState().activeProfile).toBe(pm5560);
  });
});

describe('saving a custom template', () => {
  test('appends it, stores the whole list, closes the dialog and keeps the rows for next time', () => {
    const { store, storage } = makeTestStore({ 'brimlet-custom-templates': JSON.stringify([buildCustomTemplate('Old', [], 1)]) });
    const s = store.getState();
    s.saveCustomTemplate();
    expect(store.getState().customTemplates).toHaveLength(1);
    s.setShowCustomDialog(true);
    s.setCustomName('Pump');
    store.getState().saveCustomTemplate();
    const after = store.getState();
    expect(after.customTemplates.map((t) => t.model)).toEqual(['Old', 'Pump']);
    expect(JSON.parse(storage['brimlet-custom-templates'])).toEqual(after.customTemplates);
    expect(after).toMatchObject({ showCustomDialog: false, customName: '', customRegs: [FIRST_REGISTER_ROW] });
    expect(logLines(store)).toEqual(['info Saved custom template: Pump']);
  });
});
