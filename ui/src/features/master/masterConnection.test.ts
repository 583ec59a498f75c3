import { describe, expect, test } from 'vitest';
import { logEntries, logLines, makeTestStore } from '../../store/testStore';
import { MasterConnection, readErrorSummary, type Timers } from './masterConnection';
import { buildRows } from '../values/rows';
import { rtuConnect, tcpConnect } from '../connection/actions';

/** An engine whose replies the test releases one by one. */
function fakeEngine() {
  const calls: { cmd: string; args?: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: Error) => void }[] = [];
  const call = <T,>(cmd: string, args?: Record<string, unknown>) =>
    new Promise<T>((resolve, reject) => calls.push({ cmd, args, resolve: resolve as (v: unknown) => void, reject }));
  return { calls, call };
}

function manualTimers() {
  const ticks: (() => void)[] = [];
  let clock = 0;
  const timers: Timers = {
    setInterval: (fn) => (ticks.push(fn), ticks.length),
    clearInterval: (h) => (ticks[(h as number) - 1] = () => {}),
    now: () => clock,
  };
  return { timers, ticks, advance: (ms: number) => (clock += ms) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const tags = [{ name: 'A_000', address: 0, quantity: 1, area: 'holding', register_area: 'holding', type: 'uint16', scale: 1 }];

describe('master connection', () => {
  test('a cancelled attempt that later succeeds leaves the interface disconnected', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call);
    const result = m.connect({
      host: '127.0.0.1',
      port: 502,
      unit_id: 1,
      timeout_ms: 5000,
      retries: 0,
      request_delay_ms: 0,
      max_registers: 125,
      poll_interval_ms: 1000,
      endianness: 'big',
    });
    expect(store.getState().loading).toBe(true);
    m.cancel();
    engine.calls[0].resolve(null);
    expect(await result).toBe(false);
    expect(store.getState()).toMatchObject({ connected: false, loading: false, error: null });
  });

  test('a failed read keeps the last values, logs its text once per change, and polling goes on', async () => {
    const { store: app, device: store } = makeTestStore();
    const engine = fakeEngine();
    const t = manualTimers();
    const m = new MasterConnection(store, engine.call, t.timers);
    store.setState({ connected: true });
    m.startPolling(tags, 100);
    await flush();
    t.advance(12);
    engine.calls[0].resolve([{ Float64: 5 }]);
    await flush();
    expect(store.getState()).toMatchObject({ values: [{ Float64: 5 }], pollCount: 1, latency: 12 });

    for (const i of [1, 2]) {
      t.ticks[0]();
      await flush();
      engine.calls[i].reject(new Error('Disconnected'));
      await flush();
    }
    const errors = logEntries(app).filter((e) => e.direction === 'error').map((e) => e.message);
    expect(errors).toEqual(['Poll failed: Disconnected']);
    expect(store.getState()).toMatchObject({ values: [{ Float64: 5 }], pollCount: 1, error: 'Poll failed: Disconnected' });
    expect(m.polling).toBe(true);
  });

  test('a device lost during a poll leaves no value standing and gives every tag the reason', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call, manualTimers().timers);
    store.setState({ connected: true, values: [{ Float64: 5 }] });
    const read = m.readTags(tags);
    engine.calls[0].reject(new Error('Connection lost: Connection refused'));
    await read;
    expect(store.getState()).toMatchObject({
      values: [],
      readErrors: tags.map(() => 'Connection lost: Connection refused'),
      error: 'Poll failed: Connection lost: Connection refused',
    });
  });

  test('a poll tick is skipped while a call is under way, and a write waits for the read in progress', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const t = manualTimers();
    const m = new MasterConnection(store, engine.call, t.timers);
    store.setState({ connected: true });
    const sent = () => engine.calls.map((c) => c.cmd);
    m.startPolling(tags, 100);
    await flush();
    t.ticks[0]();
    const write = m.writeTag(tags[0], 7);
    let idle = false;
    void m.whenIdle().then(() => (idle = true));
    t.ticks[0]();
    await flush();
    expect(sent()).toEqual(['read_blocks']);

    engine.calls[0].resolve([{ Float64: 1 }]);
    await flush();
    expect(sent()).toEqual(['read_blocks', 'write_tag']);
    // A bus scan waiting for the client must not start between the read and the queued write.
    expect(idle).toBe(false);
    t.ticks[0]();
    await flush();
    expect(sent()).toEqual(['read_blocks', 'write_tag']);

    engine.calls[1].resolve(null);
    await write;
    await flush();
    expect(idle).toBe(true);
    t.ticks[0]();
    await flush();
    expect(sent()).toEqual(['read_blocks', 'write_tag', 'read_blocks']);
    expect(store.getState().error).toBeNull();
  });

  test('disconnect stops polling and resets the count, but keeps the last error', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call, manualTimers().timers);
    store.setState({ connected: true, pollCount: 4, values: [1], error: 'Not connected', latency: 9 });
    m.startPolling(tags, 100);
    const done = m.disconnect();
    engine.calls.find((c) => c.cmd === 'disconnect')!.reject(new Error('ignored'));
    await done;
    expect(m.polling).toBe(false);
    expect(store.getState()).toMatchObject({ connected: false, pollCount: 0, values: [], error: 'Not connected', latency: 9 });
  });

  test('a read still waiting on a dead device holds up neither the next connection nor its state', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const t = manualTimers();
    const m = new MasterConnection(store, engine.call, t.timers);
    store.setState({ connected: true });
    m.startPolling(tags, 100);
    const stale = engine.calls.find((c) => c.cmd === 'read_blocks')!;
    const done = m.disconnect();
    engine.calls.find((c) => c.cmd === 'disconnect')!.resolve(null);
    await done;
    store.setState({ connected: true });
    m.startPolling(tags, 100);
    expect(engine.calls.filter((c) => c.cmd === 'read_blocks')).toHaveLength(2);
    stale.reject(new Error('Timeout: No answer within 5000 ms'));
    await flush();
    expect(store.getState().error).toBeNull();
    engine.calls.filter((c) => c.cmd === 'read_blocks')[1].resolve({ values: [7], errors: [null] });
    await flush();
    t.ticks[t.ticks.length - 1]();
    expect(engine.calls.filter((c) => c.cmd === 'read_blocks')).toHaveLength(3);
    expect(store.getState()).toMatchObject({ values: [7], error: null });
  });

  test('the poll line is logged for each successful poll while connected in master mode', async () => {
    const { store: app, device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call, manualTimers().timers);
    store.setState({ connected: true, blocks: [{ name: 'T', address: 1, quantity: 1, type: 'int16', area: 'holding' }] });
    const read = m.readTags(tags);
    await flush();
    engine.calls[0].resolve([{ Float64: -3 }]);
    await read;
    expect(logLines(app)).toEqual(['rx Poll #1: T_001=-3 (0ms)']);
  });

  test('TCP connect sends the form as the connection record and polls every second for an interval of 0', async () => {
    const { store: app, device: store } = makeTestStore();
    const engine = fakeEngine();
    const t = manualTimers();
    const m = new MasterConnection(store, engine.call, t.timers);
    store.setEndianness('little');
    // Request settings outside the engine's ranges are brought within them.
    const form = { host: '10.1.2.3', port: 1502, unitId: 7, pollInterval: 0, timeoutMs: 0, retries: 2, requestDelayMs: 15, maxRegisters: 500 };
    const done = tcpConnect(store, m, form);
    expect(engine.calls[0].args).toEqual({
      config: {
        host: '10.1.2.3',
        port: 1502,
        unit_id: 7,
        timeout_ms: 1,
        retries: 2,
        request_delay_ms: 15,
        max_registers: 125,
        poll_interval_ms: 1000,
        endianness: 'little',
      },
    });
    engine.calls[0].resolve(null);
    await done;
    expect(engine.calls[1].cmd).toBe('read_blocks');
    expect(logEntries(app).map((e) => e.message)).toEqual(['Connecting to 10.1.2.3:1502…', 'Connected', 'Polling 16 registers (6 blocks) every 1000ms']);
    expect(engine.calls[1].args).toMatchObject({ detail: true });
  });

  test('RTU connect asks for the traffic log, the word order and the request settings', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call, manualTimers().timers);
    store.setState({ rtuPort: '/dev/ttyUSB0', endianness: 'swapped', rtuTimeout: 300, rtuRetries: 1, rtuRequestDelay: 20, rtuMaxRegisters: 60 });
    const done = rtuConnect(store, m, engine.call);
    expect(engine.calls[0]).toMatchObject({
      cmd: 'connect_rtu',
      args: { unitId: 1, timeoutMs: 300, retries: 1, requestDelayMs: 20, maxRegisters: 60, endianness: 'swapped', traffic: true },
    });
    engine.calls[0].resolve(null);
    await done;
  });

  test('a detailed read keeps the reason beside each value and the status line names the first', async () => {
    const { device: store } = makeTestStore();
    const engine = fakeEngine();
    const m = new MasterConnection(store, engine.call, manualTimers().timers);
    const read = m.readTags(tags);
    engine.calls[0].resolve({ values: [{ Float64: null }, { Float64: 7 }], errors: ['Exception: IllegalDataAddress', null] });
    await read;
    expect(store.getState().readErrors).toEqual(['Exception: IllegalDataAddress', null]);
    expect(readErrorSummary(store.getState().readErrors)).toBe('1 of 2 not read: Exception: IllegalDataAddress');
    expect(readErrorSummary([null, null])).toBeNull();
    const rows = buildRows([{ name: 'T', address: 0, quantity: 2, type: 'uint16', area: 'holding' }], store.getState().values, { format: 'dec', oneBased: false }, store.getState().readErrors);
    expect(rows.map((r) => [r.value, r.error])).toEqual([['—', 'Exception: IllegalDataAddress'], ['7', undefined]]);
  });
});

test.each<[string, number, number]>([
  ['TCP', -5, 1000],
  ['TCP', Number.NaN, 1000],
  ['TCP', 250, 250],
  ['RTU', 0, 1000],
  ['RTU', -100, 1000],
  ['RTU', 50, 50],
])('%s with a poll interval of %d polls every %d ms', async (transport, typed, every) => {
  const { device: store } = makeTestStore();
  const engine = fakeEngine();
  const intervals: number[] = [];
  const timers: Timers = { setInterval: (_fn, ms) => intervals.push(ms), clearInterval: () => {}, now: () => 0 };
  const m = new MasterConnection(store, engine.call, timers);
  store.setState({ rtuPort: '/dev/ttyUSB0', rtuPollInterval: typed });
  const done =
    transport === 'TCP'
      ? tcpConnect(store, m, { ...store.getState().tcpFormValues, pollInterval: typed })
      : rtuConnect(store, m, engine.call);
  engine.calls[0].resolve(null);
  await done;
  expect(intervals).toEqual([every]);
});
