import { afterEach, describe, expect, test, vi } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { MasterConnection, type Invoke, type Timers } from '../master/masterConnection';
import { disconnectAction } from '../connection/actions';
import { autoDetect, busScan, busScanEnd, networkScan, pickBusUnit, pickNetworkHost, stopBusScan } from './scanActions';

/** An engine whose answers the test gives per command; a function answer sees the arguments. */
function fakeEngine(answers: Record<string, unknown>) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const call = (async (cmd: string, args?: Record<string, unknown>) => {
    calls.push({ cmd, args });
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return typeof a === 'function' ? a(args) : a ?? null;
  }) as Invoke;
  return { calls, call, cmds: () => calls.map((c) => c.cmd) };
}

const idleTimers: Timers = { setInterval: () => 1, clearInterval: () => {}, now: () => 0 };

function setup(answers: Record<string, unknown> = {}) {
  const t = makeTestStore();
  const engine = fakeEngine({ read_blocks: [], ...answers });
  // Without blocks a poll writes no line: the tests look at what the scans log.
  t.device.setState({ blocks: [] });
  const master = new MasterConnection(t.device, engine.call, idleTimers);
  const lines = () => logLines(t.store);
  return { ...t, store: t.device, app: t.store, engine, master, lines, s: () => t.device.getState() };
}

/** Connected over RTU on a listed port, polling. */
function connectedRtu(answers: Record<string, unknown> = {}) {
  const t = setup(answers);
  t.store.setState({ transport: 'rtu', rtuPort: '/dev/ttyUSB0', connected: true, busScanStart: 1, busScanEnd: 3 });
  t.master.startPolling([], 1000);
  t.app.getState().clearLog();
  t.engine.calls.length = 0;
  return t;
}

afterEach(() => vi.restoreAllMocks());

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('network scan', () => {
  test('lists hosts with the port open and logs the count', async () => {
    const hosts = [
      { ip: '10.0.0.7', port_open: true, hostname: null },
      { ip: '10.0.0.1', port_open: false, hostname: 'gw' },
      { ip: '10.0.0.2', port_open: false, hostname: null },
    ];
    const { app, engine, lines } = setup({ scan_network: hosts });
    app.setState({ scanSubnet: '10.0.0' });
    const running = networkScan(app, engine.call);
    expect(app.getState().scanning).toBe(true);
    await running;
    expect(engine.calls).toEqual([{ cmd: 'scan_network', args: { subnet: '10.0.0', port: 502 } }]);
    expect(app.getState()).toMatchObject({ scanning: false, scanResults: hosts });
    expect(lines()).toEqual(['info Scanning 10.0.0.0/24 on port 502...', 'info Scan complete: 1 devices found on port 502']);
  });

  test('an empty subnet does nothing; a refused one logs the engine text and keeps the state', async () => {
    const { app, engine, lines } = setup({ scan_network: new Error('Invalid subnet, expected e.g. 192.168.1') });
    await networkScan(app, engine.call);
    expect(engine.calls).toEqual([]);
    app.setState({ scanSubnet: '192.168' });
    await networkScan(app, engine.call);
    expect(lines()).toEqual(['info Scanning 192.168.0/24 on port 502...', 'error Scan failed: Invalid subnet, expected e.g. 192.168.1']);
    expect(app.getState()).toMatchObject({ scanning: false, scanResults: [] });
  });

  test('picking a host fills the TCP form and leaves the transport alone', () => {
    const { store, s, lines } = setup();
    store.setState({ transport: 'rtu' });
    pickNetworkHost(store, '127.0.0.1');
    pickNetworkHost(store, '10.1.2.3');
    expect(s()).toMatchObject({ tcpFormValues: { host: '10.1.2.3', port: 502, unitId: 1, pollInterval: 1000 }, formKey: 2, transport: 'rtu' });
    expect(lines()).toEqual(['info Selected 127.0.0.1', 'info Selected 10.1.2.3']);
  });
});

describe('RTU auto-detection', () => {
  test.each<[string, unknown, Record<string, unknown>, string]>([
    [
      'a found line sets the form, a baud rate off the presets included',
      { baud_rate: 14400, data_bits: 8, parity: 'even', stop_bits: 2 },
      { rtuBaud: 14400, rtuParity: 'even', rtuStopBits: 2, rtuDataBits: 8 },
      'rx Detected: 14400 baud, even parity, 2 stop',
    ],
    ['no answer', null, { rtuBaud: 9600, rtuParity: 'none' }, 'error Auto-detect failed: no valid config found'],
    ['a record that makes no sense counts as none', { baud_rate: 'fast', parity: 'none' }, { rtuBaud: 9600 }, 'error Auto-detect failed: no valid config found'],
    ['an engine error', new Error('Permission denied'), { rtuBaud: 9600 }, 'error Auto-detect error: Permission denied'],
  ])('%s', async (_, answer, fields, line) => {
    const { store, s, engine, lines } = setup({ auto_detect_rtu: answer });
    store.setState({ rtuPort: '/dev/ttyUSB0', rtuUnitId: 4 });
    const running = autoDetect(store, engine.call);
    expect(s().autoDetecting).toBe(true);
    await running;
    expect(engine.calls).toEqual([{ cmd: 'auto_detect_rtu', args: { portName: '/dev/ttyUSB0', unitId: 4 } }]);
    expect(s()).toMatchObject({ ...fields, autoDetecting: false });
    expect(lines()).toEqual(['info Auto-detecting RTU on /dev/ttyUSB0...', line]);
  });

  test('without a port nothing is asked', async () => {
    const { store, engine, lines } = setup();
    await autoDetect(store, engine.call);
    expect(engine.calls).toEqual([]);
    expect(lines()).toEqual([]);
  });
});

describe('bus scan', () => {
  const found = [
    { unit_id: 1, value: 4660 },
    { unit_id: 3, value: 0 },
  ];

  test('refuses without a connection or with a typed port', async () => {
    const { store, master, engine, lines } = setup();
    await busScan(store, master, engine.call);
    store.setState({ connected: true, rtuPortManual: true, rtuPort: '/dev/pts/3' });
    await busScan(store, master, engine.call);
    expect(engine.calls).toEqual([]);
    expect(lines()).toEqual(['error Not connected — connect to a serial port first', 'error Select a real serial port for bus scanning']);
  });

  test('stops polling while it runs, lists the answer and polls again', async () => {
    const t = connectedRtu({ scan_bus: () => (expect(t.master.polling).toBe(false), found) });
    t.store.setState({ busScanAddr: 7, busScanArea: 'input' });
    await busScan(t.store, t.master, t.engine.call);
    expect(t.engine.calls[0]).toEqual({ cmd: 'scan_bus', args: { registerAddress: 7, registerArea: 'input', startId: 1, endId: 3 } });
    expect(t.s()).toMatchObject({ busScanning: false, busScanResults: found, connected: true });
    expect(t.master.polling).toBe(true);
    expect(t.lines()).toEqual(['info Scanning bus IDs 1–3 (reg 7, input)…', 'rx Bus scan complete: 2 device(s) found']);
  });

  test('waits for a read in flight, which holds the engine\'s client, before it scans', async () => {
    let answerRead: (v: unknown) => void = () => {};
    const t = setup({ read_blocks: () => new Promise((r) => (answerRead = r)), scan_bus: [] });
    t.store.setState({ rtuPort: '/dev/ttyUSB0', connected: true });
    t.master.startPolling([], 1000);
    const scan = busScan(t.store, t.master, t.engine.call);
    await settle();
    expect(t.engine.cmds()).toEqual(['read_blocks']);
    answerRead([]);
    await scan;
    expect(t.engine.cmds()).toEqual(['read_blocks', 'scan_bus', 'read_blocks']);
  });

  test('a failed scan logs the engine text and polls again', async () => {
    const t = connectedRtu({ scan_bus: new Error('Not connected to a serial port') });
    await busScan(t.store, t.master, t.engine.call);
    expect(t.lines()[1]).toBe('error Bus scan failed: Not connected to a serial port');
    expect(t.master.polling).toBe(true);
  });

  test('disconnecting during the scan leaves the interface disconnected and not polling', async () => {
    let finish: (v: unknown) => void = () => {};
    const t = connectedRtu({ scan_bus: () => new Promise((r) => (finish = r)) });
    const scan = busScan(t.store, t.master, t.engine.call);
    await settle();
    await disconnectAction(t.store, t.master);
    finish(found.slice(0, 1));
    await scan;
    expect(t.s()).toMatchObject({ connected: false, busScanning: false, busScanResults: found.slice(0, 1) });
    expect(t.master.polling).toBe(false);
    expect(t.lines().at(-1)).toBe('rx Bus scan complete: 1 device(s) found');
  });

  test('"Stop Scan" closes the connection with one line and polls no more', async () => {
    let finish: (v: unknown) => void = () => {};
    const t = connectedRtu({ scan_bus: () => new Promise((r) => (finish = r)) });
    const scan = busScan(t.store, t.master, t.engine.call);
    await settle();
    await stopBusScan(t.master, t.engine.call);
    finish(found.slice(0, 1));
    await scan;
    expect(t.engine.cmds()).toEqual(['scan_bus', 'stop_scan_bus', 'disconnect']);
    expect(t.s()).toMatchObject({ connected: false, busScanning: false, busScanResults: found.slice(0, 1), pollCount: 0 });
    expect(t.master.polling).toBe(false);
    expect(t.lines()).toEqual(['info Scanning bus IDs 1–3 (reg 0, holding)…', 'info Bus scan stopped: 1 device(s) found — connection closed']);

    // Stopped while waiting for a read: no scan at all, and the same end.
    let answerRead: (v: unknown) => void = () => {};
    const u = setup({ read_blocks: () => new Promise((r) => (answerRead = r)) });
    u.store.setState({ rtuPort: '/dev/ttyUSB0', connected: true });
    u.master.startPolling([], 1000);
    const waiting = busScan(u.store, u.master, u.engine.call);
    await stopBusScan(u.master, u.engine.call);
    answerRead([]);
    await waiting;
    expect(u.engine.cmds()).toEqual(['read_blocks', 'stop_scan_bus', 'disconnect']);
    expect(u.lines().at(-1)).toBe('info Bus scan stopped — connection closed');

    // The next scan, not stopped, polls again as usual.
    t.store.setState({ connected: true });
    t.engine.calls.length = 0;
    await busScan(t.store, t.master, fakeEngine({ scan_bus: [] }).call);
    expect(t.master.polling).toBe(true);
  });

  test('a failed "Stop Scan" changes nothing: the scan ends as any other', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let finish: (v: unknown) => void = () => {};
    const t = connectedRtu({ scan_bus: () => new Promise((r) => (finish = r)), stop_scan_bus: new Error('boom') });
    const scan = busScan(t.store, t.master, t.engine.call);
    await settle();
    await stopBusScan(t.master, t.engine.call);
    finish(found);
    await scan;
    expect(error).toHaveBeenCalledWith('stop_scan_bus failed:', expect.any(Error));
    expect(t.s().connected).toBe(true);
    expect(t.master.polling).toBe(true);
  });

  test.each([
    [{ disconnectedDuringScan: false, stopRequested: false }, 'resume-polling'],
    [{ disconnectedDuringScan: false, stopRequested: true }, 'close-connection'],
    [{ disconnectedDuringScan: true, stopRequested: false }, 'stay-disconnected'],
    [{ disconnectedDuringScan: true, stopRequested: true }, 'stay-disconnected'],
  ])('scan end with %o: %s', (flags, end) => expect(busScanEnd(flags)).toBe(end));

  test('picking unit 3 reconnects with it', async () => {
    const t = connectedRtu({ connect_rtu: null });
    await pickBusUnit(t.store, t.master, t.engine.call, 3);
    expect(t.engine.cmds()).toEqual(['disconnect', 'connect_rtu', 'read_blocks']);
    expect(t.engine.calls[1].args).toMatchObject({ unitId: 3, serialConfig: { port_name: '/dev/ttyUSB0' } });
    expect(t.s()).toMatchObject({ rtuUnitId: 3, connected: true });
    expect(t.lines().slice(0, 3)).toEqual(['info Selected Unit ID 3 — reconnecting…', 'info Disconnected', 'info Connecting RTU /dev/ttyUSB0 @ 9600 baud…']);
  });
});
