import { describe, expect, test } from 'vitest';
import { logEntries, logLines, makeTestStore } from '../../store/testStore';
import { DeviceRegistry } from '../devices/deviceRegistry';
import { FIRST_DEVICE } from '../devices/deviceFields';
import { allLogLines } from './logSlice';

const idle = { setInterval: () => 0, clearInterval: () => {}, now: () => 0 };

/** Two open devices: the first and a second one, with the second on view. */
function twoDevices() {
  const t = makeTestStore();
  const second = t.store.getState().addDevice();
  return { ...t, second, log: (id: string) => t.store.getState().deviceLogs[id] ?? { lines: [], dropped: 0 } };
}

describe('activity log per device', () => {
  test("each device keeps its own newest lines, its share of 5000; Clear empties that device's only", () => {
    const { store, second, log } = twoDevices();
    const s = store.getState();
    for (let i = 0; i < 2503; i++) s.addLog('info', `a${i}`, { device: FIRST_DEVICE });
    s.addLog('rx', 'b0', { device: second });
    s.addLog('info', 'slave line', 'slave');
    // A line of the master workspace as a whole goes to the device on view.
    s.addLog('info', 'workspace line');

    // Two devices open: 2500 each, so twenty polling devices keep no more lines than one.
    expect(log(FIRST_DEVICE).lines).toHaveLength(2500);
    expect([log(FIRST_DEVICE).lines[0].message, log(FIRST_DEVICE).lines[2499].message, log(FIRST_DEVICE).dropped]).toEqual(['a3', 'a2502', 3]);
    expect(log(second)).toMatchObject({ dropped: 0, lines: [{ message: 'b0', device: second }, { message: 'workspace line', device: second }] });

    s.clearDeviceLog(FIRST_DEVICE);
    expect(log(FIRST_DEVICE)).toEqual({ lines: [], dropped: 0 });
    expect(log(second).lines).toHaveLength(2);
    // The slave workspace shows every log, in the order the lines came.
    expect(logLines(store)).toEqual(['rx b0', 'info slave line', 'info workspace line']);
    s.clearLog();
    expect(logLines(store)).toEqual([]);
  });

  test('a batch of lines is one store update and still keeps only the newest 5000', () => {
    const { store, device } = makeTestStore();
    store.getState().addLog('info', 'first', { device: device.id });
    let updates = 0;
    const unsubscribe = store.subscribe(() => updates++);
    const lines = Array.from({ length: 5001 }, (_, i) => ({ direction: 'rx' as const, message: `b${i}` }));
    store.getState().addLogs(lines.slice(0, 2), { device: device.id });
    expect(logEntries(device).map((e) => e.message)).toEqual(['first', 'b0', 'b1']);
    store.getState().addLogs(lines, { device: device.id });
    unsubscribe();
    expect(updates).toBe(2);
    const log = logEntries(device);
    expect([log.length, log[0].message, log[4999].message, store.getState().deviceLogs[device.id].dropped]).toEqual([5000, 'b1', 'b5000', 4]);
  });

  test('all logs shown together keep the newest 5000 lines, in the order they came', () => {
    const { store, second } = twoDevices();
    const s = store.getState();
    const origins = [{ device: FIRST_DEVICE }, { device: second }, 'slave'] as const;
    for (let i = 0; i < 3000; i++) for (const [n, origin] of origins.entries()) s.addLog('info', `${n}:${i}`, origin);
    const { slaveLog, deviceLogs } = store.getState();
    const all = allLogLines(slaveLog, deviceLogs);
    expect([all.lines.length, all.dropped]).toEqual([5000, 4000]);
    // 9000 lines in all: the newest 5000 start at the 4001st, the second device's line 1333.
    expect([all.lines[0].message, all.lines[1].message, all.lines[4999].message]).toEqual(['1:1333', '2:1333', '2:2999']);
    expect(all.lines.every((l, i) => i === 0 || l.seq > all.lines[i - 1].seq)).toBe(true);
  });

  test("a closed device's log is forgotten, and its late lines go nowhere", () => {
    const { store, second, log } = twoDevices();
    const devices = new DeviceRegistry(store, async () => null as never, idle);
    const closed = devices.get(second).store;
    closed.log('info', 'before close');
    store.getState().closeDevice(second);
    expect(second in store.getState().deviceLogs).toBe(false);
    closed.log('error', 'late reply');
    expect(second in store.getState().deviceLogs).toBe(false);
    // A new device given the closed one's key starts with an empty log.
    expect(store.getState().addDevice()).toBe(second);
    expect(log(second).lines).toEqual([]);
    devices.dispose();
  });
});
