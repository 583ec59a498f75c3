import { describe, expect, test } from 'vitest';
import { logEntries, makeTestStore } from '../../store/testStore';
import { readStoredProfiles } from '../connection/profiles';
import { DeviceRegistry } from './deviceRegistry';
import { deviceStatus } from './deviceStatus';
import { installWorkspacePersistence, openWorkspace, readWorkspace, WORKSPACE_KEY, workspaceOf } from './workspace';
import { FIRST_DEVICE } from './deviceFields';
import { deviceStore } from './deviceStore';

const flush = () => new Promise((r) => setTimeout(r, 0));

/** An engine whose replies the test releases by hand, per call. */
function heldEngine() {
  const calls: { cmd: string; args: Record<string, unknown>; resolve: (v: unknown) => void }[] = [];
  const call = <T,>(cmd: string, args?: Record<string, unknown>) =>
    new Promise<T>((resolve) => calls.push({ cmd, args: args ?? {}, resolve: resolve as (v: unknown) => void }));
  return { calls, call };
}

/** Repeating timers fired by hand, per device. */
function timers() {
  const live = new Map<number, () => void>();
  let next = 1;
  return {
    timers: { setInterval: (fn: () => void) => (live.set(next, fn), next++), clearInterval: (h: unknown) => void live.delete(h as number), now: () => 0 },
    fire: () => [...live.values()].forEach((fn) => fn()),
  };
}

const oneTag = (name: string) => [{ name: `${name}_000`, address: 0, quantity: 1, area: 'holding', register_area: 'holding', type: 'uint16', scale: 1 }];

describe('devices', () => {
  test('each device polls on its own connection: a device that does not answer holds up no other, and values never cross', async () => {
    const { store } = makeTestStore();
    const engine = heldEngine();
    const t = timers();
    const devices = new DeviceRegistry(store, engine.call, t.timers);
    const second = store.getState().addDevice();
    const a = devices.get(FIRST_DEVICE);
    const b = devices.get(second);
    a.store.setState({ connected: true, blocks: [{ name: 'A', address: 0, quantity: 1, type: 'uint16', area: 'holding' }] });
    b.store.setState({ connected: true, blocks: [{ name: 'B', address: 0, quantity: 1, type: 'uint16', area: 'holding' }] });
    a.master.startPolling(oneTag('A'), 100);
    b.master.startPolling(oneTag('B'), 100);
    expect(engine.calls.map((c) => [c.cmd, c.args.connection])).toEqual([
      ['read_blocks', FIRST_DEVICE],
      ['read_blocks', second],
    ]);
    // A never answers; B answers every tick and goes on polling.
    for (let i = 1; i <= 3; i++) {
      engine.calls.filter((c) => c.args.connection === second).at(-1)!.resolve({ values: [{ Float64: i }], errors: [null] });
      await flush();
      t.fire();
    }
    expect(b.store.getState()).toMatchObject({ pollCount: 3, values: [{ Float64: 3 }] });
    expect(a.store.getState()).toMatchObject({ pollCount: 0, values: [] });
    expect(engine.calls.filter((c) => c.args.connection === FIRST_DEVICE)).toHaveLength(1);
    engine.calls[0].resolve({ values: [{ Float64: 42 }], errors: [null] });
    await flush();
    expect(a.store.getState().values).toEqual([{ Float64: 42 }]);
    expect(b.store.getState().values).toEqual([{ Float64: 3 }]);
    // Each device's poll lines are marked as its own.
    const lines = logEntries(store).filter((e) => e.message.startsWith('Poll #'));
    expect(new Set(lines.map((e) => e.device))).toEqual(new Set([FIRST_DEVICE, second]));
  });

  test('closing a device disconnects its connection and forgets it; the last device stays', async () => {
    const { store } = makeTestStore();
    const engine = heldEngine();
    const devices = new DeviceRegistry(store, engine.call, timers().timers);
    const second = store.getState().addDevice();
    store.getState().splitWith(FIRST_DEVICE);
    expect(store.getState()).toMatchObject({ activeDevice: second, splitDevice: FIRST_DEVICE });
    store.getState().closeDevice(second);
    expect(engine.calls.map((c) => [c.cmd, c.args.connection])).toEqual([['disconnect', second]]);
    expect(store.getState()).toMatchObject({ deviceOrder: [FIRST_DEVICE], activeDevice: FIRST_DEVICE, splitDevice: null });
    store.getState().closeDevice(FIRST_DEVICE);
    expect(store.getState().deviceOrder).toEqual([FIRST_DEVICE]);
    expect(devices.all().map((d) => d.id)).toEqual([FIRST_DEVICE]);
  });

  test('tabs: add, rename, reorder, split and choose the one beside', () => {
    const { store } = makeTestStore();
    const s = () => store.getState();
    const b = s().addDevice();
    const c = s().addDevice();
    expect([s().devices[b].name, s().devices[c].name]).toEqual(['Device 2', 'Device 3']);
    s().renameDevice(b, '  Inverter ');
    s().renameDevice(c, '   ');
    expect([s().devices[b].name, s().devices[c].name]).toEqual(['Inverter', 'Device 3']);
    s().moveDevice(c, 0);
    expect(s().deviceOrder).toEqual([c, FIRST_DEVICE, b]);
    s().moveDevice(c, 99);
    expect(s().deviceOrder).toEqual([FIRST_DEVICE, b, c]);
    s().splitWith(b);
    expect(s()).toMatchObject({ activeDevice: c, splitDevice: b });
    s().showDevice(b); // choosing the one beside swaps the sides
    expect(s()).toMatchObject({ activeDevice: b, splitDevice: c });
    s().splitWith(null);
    expect(s().splitDevice).toBeNull();
  });

  test.each([
    [{ connected: false, loading: true, error: null, readErrors: [] }, 'connecting'],
    [{ connected: false, loading: false, error: 'x', readErrors: [] }, 'disconnected'],
    [{ connected: true, loading: false, error: null, readErrors: [null] }, 'polling'],
    [{ connected: true, loading: false, error: null, readErrors: ['Timeout'] }, 'failing'],
    [{ connected: true, loading: false, error: 'Poll failed: Not connected', readErrors: [] }, 'failing'],
  ])('status %o is %s', (d, status) => expect(deviceStatus(d)).toBe(status));
});

describe('workspace file', () => {
  test('holds one saved-profile object per device and restores tabs, settings and layout', () => {
    const { store } = makeTestStore();
    const s = () => store.getState();
    const b = s().addDevice();
    s().renameDevice(b, 'Meter');
    deviceStore(store, b).setState((d) => ({ tcpFormValues: { ...d.tcpFormValues, port: 5021 }, blocks: [{ name: 'P', address: 7, quantity: 2, type: 'float32', area: 'input' }] }));
    s().splitWith(FIRST_DEVICE);
    const text = JSON.stringify(workspaceOf(s()));
    const file = JSON.parse(text);
    // Each device is exactly a stored profile, as the profile list reads it.
    expect(readStoredProfiles(JSON.stringify(file.devices)).map((p) => p.name)).toEqual(['Device 1', 'Meter']);

    const read = readWorkspace(text);
    if (!read.ok) throw new Error(read.error);
    const w = read.workspace;
    expect(w.deviceOrder).toEqual([FIRST_DEVICE, b]);
    expect(w).toMatchObject({ activeDevice: b, splitDevice: FIRST_DEVICE });
    expect(w.devices[b]).toMatchObject({ name: 'Meter', connected: false, tcpFormValues: { port: 5021 }, blocks: [{ name: 'P', address: 7 }] });
  });

  test.each([
    ['not JSON', '{', /^Not JSON/],
    ['a list', '[]', /^Not a workspace/],
    ['no devices', '{"devices": []}', /"devices" is not a list/],
    ['a bad device', '{"devices": [{"name": "x", "transport": "udp"}]}', /^Device 1 is not a readable profile/],
  ])('%s is refused with a reason and changes nothing', (_, text, why) => {
    const { store } = makeTestStore();
    const before = store.getState().devices;
    expect(openWorkspace(store, text)).toMatch(why);
    expect(store.getState().devices).toBe(before);
  });

  test('a single saved profile opens as a workspace of one; opening never reuses an open device key', () => {
    const { store, device } = makeTestStore();
    const profile = JSON.stringify({ ...workspaceOf(store.getState()).devices[0], name: 'Solo' });
    expect(openWorkspace(store, profile)).toBeNull();
    const s = store.getState();
    expect(s.deviceOrder).toHaveLength(1);
    expect(s.deviceOrder[0]).not.toBe(device.id);
    expect(s.devices[s.activeDevice].name).toBe('Solo');
  });

  test('is stored when devices or their settings change, not when a poll arrives', () => {
    const { store, device } = makeTestStore();
    const writes: string[] = [];
    installWorkspacePersistence(store, (key, value) => key === WORKSPACE_KEY && writes.push(value));
    expect(writes).toHaveLength(1);
    device.setState({ values: [{ Float64: 1 }], pollCount: 1 });
    expect(writes).toHaveLength(1);
    device.setBlocks([]);
    store.getState().addDevice();
    expect(writes).toHaveLength(3);
    expect(JSON.parse(writes[2]).devices).toHaveLength(2);
  });
});
