import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { changeLines, installSlaveMonitor } from './slaveMonitor';
import { handleSlaveRegWrite, handleSlaveStart, handleSlaveStop } from './slaveActions';
import { registerPage, registerValue } from './registerPage';
import { declaredTables, tableRows } from './slaveTables';
import { nextFreeUnit } from './UnitList';
import { eventBus, flush, manualTimers, scriptedEngine } from '../../test/fakeEngine';

const messages = logLines;

describe('change lines of a read-back', () => {
  test('one line per changed register in ascending order; none when the lengths differ', () => {
    expect(changeLines([1, 2, 3, 4], [1, 9, 3, 0xbeef])).toEqual(['Reg 1 changed: 2 -> 9 (0x0009)', 'Reg 3 changed: 4 -> 48879 (0xBEEF)']);
    expect(changeLines([], [1, 2])).toEqual([]);
    expect(changeLines([1], [1])).toEqual([]);
  });

  test('a read-back that changes more registers than the log keeps makes only the lines kept', () => {
    const prev = new Array(65535).fill(0);
    const next = prev.map((_, i) => i % 65536);
    const lines = changeLines(prev, next, 5000);
    expect(lines).toHaveLength(5000);
    expect(lines[0]).toBe('Reg 60535 changed: 0 -> 60535 (0xEC77)');
    expect(lines[4999]).toBe('Reg 65534 changed: 0 -> 65534 (0xFFFE)');
  });
});

describe('slave start, stop and register writes', () => {
  test.each([
    [
      'tcp',
      {},
      'slave_start',
      { config: { port: 5020, unit_id: 1, register_count: 100, bind_addr: '0.0.0.0' } },
      'Slave TCP server started on port 5020 (100 registers)',
    ],
    [
      'tcp with a unit id',
      { slaveAnyUnit: false, slaveUnitId: 9 },
      'slave_start',
      { config: { port: 5020, unit_id: 9, register_count: 100, bind_addr: '0.0.0.0' }, unitId: 9 },
      'Slave TCP server started on port 5020 (100 registers)',
    ],
    [
      'virtual port',
      { slaveTransport: 'rtu', slaveRtuVirtualPort: true },
      'slave_start_rtu_virtual',
      { registerCount: 100, unitId: 1 },
      'Virtual RTU slave started at /dev/pts/7 (100 registers)',
    ],
    [
      'serial port',
      { slaveTransport: 'rtu', slaveRtuPort: '/dev/ttyUSB0', slaveRtuBaud: 19200, slaveRtuParity: 'even' },
      'slave_start_rtu',
      { serialConfig: { port_name: '/dev/ttyUSB0', baud_rate: 19200, data_bits: 8, stop_bits: 1, parity: 'even' }, registerCount: 100, unitId: 1 },
      'Slave RTU server started on /dev/ttyUSB0 @ 19200 baud (100 registers)',
    ],
  ] as const)('start over %s: its command, its line, then one read', async (_, fields, cmd, args, line) => {
    const { store } = makeTestStore();
    store.setState({ mode: 'slave', ...fields });
    const engine = scriptedEngine({ [cmd]: cmd === 'slave_start_rtu_virtual' ? '/dev/pts/7' : null, slave_read_registers: [0, 0, 7] });
    await handleSlaveStart(store, engine.call);
    expect(engine.calls).toEqual([
      [cmd, args],
      ['slave_read_registers', { start: 0, count: 100 }],
    ]);
    expect(messages(store)).toEqual([`info ${line}`]);
    expect(store.getState()).toMatchObject({ slaveRunning: true, slaveRegs: [0, 0, 7] });
    expect(store.getState().slaveVirtualPortPath).toBe(cmd === 'slave_start_rtu_virtual' ? '/dev/pts/7' : '');
  });

  test('failures: no port sends nothing; a refused start stays stopped; a failed first read leaves it running', async () => {
    const { store } = makeTestStore();
    store.setState({ slaveTransport: 'rtu' });
    const none = scriptedEngine({});
    await handleSlaveStart(store, none.call);
    expect(none.calls).toEqual([]);

    store.setState({ slaveTransport: 'tcp' });
    await handleSlaveStart(store, scriptedEngine({ slave_start: new Error('Address already in use') }).call);
    expect(store.getState().slaveRunning).toBe(false);

    await handleSlaveStart(store, scriptedEngine({ slave_start: null, slave_read_registers: new Error('Slave not running') }).call);
    expect(store.getState().slaveRunning).toBe(true);
    expect(messages(store)).toEqual([
      'error No serial port selected',
      'error Slave start failed: Address already in use',
      'info Slave TCP server started on port 5020 (100 registers)',
      'error Slave start failed: Slave not running',
    ]);
  });

  test.each([
    ['an empty TCP port (the engine would pick any free port)', { slavePort: 0 }, 'TCP port must be a whole number from 1 to 65535'],
    ['a TCP port above 65535', { slavePort: 70000 }, 'TCP port must be a whole number from 1 to 65535'],
    ['no registers', { slaveRegCount: 0 }, 'register count must be a whole number from 1 to 65535'],
    ['more registers than addresses', { slaveRegCount: 65536 }, 'register count must be a whole number from 1 to 65535'],
    ['a fraction of a register', { slaveTransport: 'rtu', slaveRtuVirtualPort: true, slaveRegCount: 1.5 }, 'register count must be a whole number from 1 to 65535'],
  ] as const)('refused before anything is sent: %s', async (_, fields, why) => {
    const { store } = makeTestStore();
    store.setState(fields);
    const engine = scriptedEngine({});
    await handleSlaveStart(store, engine.call);
    expect(engine.calls).toEqual([]);
    expect(messages(store)).toEqual([`error Slave start failed: ${why}`]);
    expect(store.getState().slaveRunning).toBe(false);
  });

  test('stop ends a running simulation first; a paused one is left alone', async () => {
    const { store } = makeTestStore();
    store.setState({ slaveRunning: true, simRunning: true, slaveRegs: [1], slaveVirtualPortPath: '/dev/pts/3' });
    const engine = scriptedEngine({ sim_stop: new Error('ignored'), slave_stop: null });
    await handleSlaveStop(store, engine.call);
    expect(engine.names()).toEqual(['sim_stop', 'slave_stop']);
    expect(store.getState()).toMatchObject({ slaveRunning: false, simRunning: false, slaveRegs: [], slaveVirtualPortPath: '' });

    store.setState({ slaveRunning: true });
    const paused = scriptedEngine({ slave_stop: null });
    await handleSlaveStop(store, paused.call);
    expect(paused.names()).toEqual(['slave_stop']);
    expect(messages(store)).toEqual(['info Slave server stopped', 'info Slave server stopped']);
  });

  test('a local write patches the table at once; a refused one changes nothing', async () => {
    const { store } = makeTestStore();
    store.setState({ slaveRegs: [0, 0, 0] });
    await handleSlaveRegWrite(store, scriptedEngine({ slave_write_register: null }).call, 2, 0xabcd);
    await handleSlaveRegWrite(store, scriptedEngine({ slave_write_register: new Error('Address 9 out of range') }).call, 9, 1);
    expect(store.getState().slaveRegs).toEqual([0, 0, 0xabcd]);
    expect(messages(store)).toEqual(['tx Local write reg 2 = 43981 (0xABCD)', 'error Write reg 9 failed: Address 9 out of range']);
  });

  test('"Decimal" text: only whole numbers from 0 to 65535 are written', () => {
    const cases: [string, number | null][] = [
      ['0', 0],
      [' 65535 ', 65535],
      ['65536', null],
      ['1.5', null],
      ['-1', null],
      ['1e3', null],
      ['0x10', null],
      ['', null],
      ['12a', null],
    ];
    for (const [text, value] of cases) expect([text, registerValue(text)]).toEqual([text, value]);
    // A coil or discrete input holds 0 or 1 only.
    expect(['0', '1', '2'].map((t) => registerValue(t, 1))).toEqual([0, 1, null]);
  });

  test('the table selector offers the holding registers and the tables a template declares, rows in address order', () => {
    expect(declaredTables(null)).toEqual(['holding']);
    const q = { name: 'q', unit: '', description: '', initial: 0, min: 0, max: 1, drift: 0, isCounter: false, counterRate: 0 };
    const profile = { id: 'p', manufacturer: 'm', model: 'm', description: '', baseAddress: 0, registers: [q, { ...q, area: 'discrete' as const }, { ...q, area: 'input' as const }] };
    expect(declaredTables(profile)).toEqual(['holding', 'input', 'discrete']);
    expect(tableRows([{ start: 100, values: [1] }, { start: 103, values: [0, 1] }])).toEqual([
      { address: 100, value: 1 },
      { address: 103, value: 0 },
      { address: 104, value: 1 },
    ]);
  });

  test('pages of 50: 100 registers make two pages; a page past the end shows the last one', () => {
    expect(registerPage(100, 0)).toEqual({ page: 0, pages: 2, first: 0, end: 50 });
    expect(registerPage(100, 1)).toEqual({ page: 1, pages: 2, first: 50, end: 100 });
    expect(registerPage(36, 5)).toEqual({ page: 0, pages: 1, first: 0, end: 36 });
    expect(registerPage(0, 0)).toMatchObject({ pages: 0, first: 0, end: 0 });
  });
});

describe('read-back and slave-log relay', () => {
  function running() {
    const t = makeTestStore();
    const bus = eventBus();
    const timers = manualTimers();
    let regs = [0, 0, 0, 0];
    const engine = scriptedEngine({ slave_read_registers: () => regs });
    const deferred: (() => void)[] = [];
    installSlaveMonitor(t.store, engine.call, bus.listen, timers.timers, (fn) => deferred.push(fn));
    const setRegs = (r: number[]) => (regs = r);
    const runDeferred = () => deferred.splice(0).forEach((f) => f());
    return { ...t, bus, timers, engine, setRegs, runDeferred };
  }

  test('runs while the slave runs, whatever workspace is shown, and only once', async () => {
    const r = running();
    expect(r.bus.count('slave-log')).toBe(0);
    r.store.setState({ mode: 'slave', slaveRunning: true });
    r.store.setState({ mode: 'master' });
    r.store.setState({ mode: 'slave' });
    expect(r.bus.count('slave-log')).toBe(1);
    expect(r.timers.periods()).toEqual([500]);

    r.store.setState({ slavePollMs: 250 });
    expect(r.timers.periods()).toEqual([250]);
    r.store.setState({ slavePollMs: 0 });
    expect(r.timers.periods()).toEqual([100]);

    r.store.setState({ slaveRunning: false });
    expect(r.bus.count('slave-log')).toBe(0);
    expect(r.timers.periods()).toEqual([]);
  });

  test('reads back the unit the workspace shows, and logs no change for the switch to another unit', async () => {
    const r = running();
    r.store.setState({ mode: 'slave', slaveRunning: true });
    r.timers.fire();
    await flush();
    r.setRegs([9, 9, 9, 9]);
    r.store.setState({ slaveUnit: 2 });
    const before = logLines(r.store).length;
    r.timers.fire();
    await flush();
    expect(r.engine.calls.at(-1)).toEqual(['slave_read_registers', { start: 0, count: 100, unit: 2 }]);
    expect(r.store.getState().slaveRegs).toEqual([9, 9, 9, 9]);
    expect(logLines(r.store).length).toBe(before);
  });

  test('the changes of one read-back are logged in one store update; a stale answer is dropped', async () => {
    const r = running();
    r.store.setState({ mode: 'slave', slaveRunning: true });
    r.timers.fire();
    await flush();
    expect(r.store.getState().slaveRegs).toEqual([0, 0, 0, 0]);

    r.setRegs([5, 0, 7, 0]);
    let updates = 0;
    const unsub = r.store.subscribe((s, prev) => s.slaveLog !== prev.slaveLog && updates++);
    r.timers.fire();
    await flush();
    unsub();
    expect(updates).toBe(1);
    expect(messages(r.store)).toEqual(['rx Reg 0 changed: 0 -> 5 (0x0005)', 'rx Reg 2 changed: 0 -> 7 (0x0007)']);

    // A read in flight when the slave stops must not bring its registers back.
    r.setRegs([9, 9, 9, 9]);
    r.timers.fire();
    r.store.setState({ slaveRunning: false, slaveRegs: [] });
    await flush();
    expect(r.store.getState().slaveRegs).toEqual([]);
  });

  test('after a stop and a start with the same count, registers that differ from before the stop are logged', async () => {
    const r = running();
    r.store.setState({ mode: 'slave', slaveRunning: true });
    r.setRegs([1, 2, 3, 4]);
    r.timers.fire();
    await flush();
    r.store.setState({ slaveRunning: false });
    r.store.setState({ slaveRunning: true });
    r.setRegs([0, 0, 0, 4]);
    r.timers.fire();
    await flush();
    expect(messages(r.store)).toEqual(['rx Reg 0 changed: 1 -> 0 (0x0000)', 'rx Reg 1 changed: 2 -> 0 (0x0000)', 'rx Reg 2 changed: 3 -> 0 (0x0000)']);
  });

  test('slave-log events become "rx" lines, a burst of them in one store update', () => {
    const r = running();
    r.store.setState({ mode: 'slave', slaveRunning: true });
    for (let i = 0; i < 3; i++)
      r.bus.emit('slave-log', { timestamp: 0, function_code: 3, address: i, quantity: 2, message: `Read holding regs ${i}..${i + 1} (1 words)`, unit: 1, values: [] });
    r.bus.emit('slave-log', { nothing: true } as never); // a payload no engine sends
    expect(logLines(r.store)).toEqual([]);
    r.runDeferred();
    expect(messages(r.store)).toEqual(['rx Read holding regs 0..1 (1 words)', 'rx Read holding regs 1..2 (1 words)', 'rx Read holding regs 2..3 (1 words)']);
  });
});

describe('unit list', () => {
  test('an added unit gets the lowest unit id not served yet; the own unit answering every id counts as 1', () => {
    const own = { own: true, profileId: null, running: false };
    expect(nextFreeUnit([{ ...own, unit: null }])).toBe(2);
    expect(nextFreeUnit([{ ...own, unit: 1 }, { ...own, own: false, unit: 2 }, { ...own, own: false, unit: 4 }])).toBe(3);
    expect(nextFreeUnit([{ ...own, unit: 5 }])).toBe(1);
  });
});
