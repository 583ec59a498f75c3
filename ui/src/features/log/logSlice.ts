import type { Slice, StoreEnv } from '../../store/slice';
import type { AppState } from '../../store/types';
import type { DeviceId } from '../devices/deviceFields';
import { LOG_CAP, type ActivityLogEntry, type LogDirection } from './activityLog';
import { shareOfCap } from './traffic';

/** One log: its newest lines, at most LOG_CAP (a device's, its share of it when several are open). */
export interface LogLines {
  lines: ActivityLogEntry[];
  /** Lines dropped to keep the newest within the cap, since the log was last cleared. */
  dropped: number;
}

export interface LogFields {
  /** The slave workspace's lines. */
  slaveLog: LogLines;
  /** Each open master device's lines, by the device's key. */
  deviceLogs: Record<DeviceId, LogLines>;
}

/** Where a log line comes from: the slave workspace, one master device, or (absent) the master workspace as a whole. */
export type LogOrigin = 'slave' | { device: DeviceId };

export interface LogActions {
  /** Adds a line; one of the master workspace as a whole goes to the log of the device on view. */
  addLog: (direction: LogDirection, message: string, origin?: LogOrigin) => void;
  /** Appends several lines in one store update (a burst of events, the changes of one read-back). */
  addLogs: (lines: ReadonlyArray<{ direction: LogDirection; message: string }>, origin?: LogOrigin) => void;
  /** Empties one device's log. */
  clearDeviceLog: (device: DeviceId) => void;
  /** Empties every log: the slave's and every device's. */
  clearLog: () => void;
  /** Forgets the log of a device that was closed. */
  dropDeviceLog: (device: DeviceId) => void;
}

export type LogSlice = LogFields & LogActions;

export const EMPTY_LOG: LogLines = { lines: [], dropped: 0 };

// One copy of the log per update, however many lines it brings; only the newest `cap` are kept, and
// the dropped ones are counted.
export function appendCapped(log: LogLines, added: ActivityLogEntry[], cap = LOG_CAP): LogLines {
  if (added.length >= cap) return { lines: added.slice(added.length - cap), dropped: log.dropped + log.lines.length + added.length - cap };
  const keep = Math.min(log.lines.length, cap - added.length);
  return { lines: log.lines.slice(log.lines.length - keep).concat(added), dropped: log.dropped + log.lines.length - keep };
}

/**
 * The newest `cap` lines of all logs together, in the order they were added, and how many lines
 * were dropped or left out to keep within `cap`. It costs about `cap` steps however many logs there are.
 */
export function allLogLines(slaveLog: LogLines, deviceLogs: Record<DeviceId, LogLines>, cap = LOG_CAP): LogLines {
  const logs = [slaveLog, ...Object.values(deviceLogs)].filter((l) => l.lines.length > 0 || l.dropped > 0);
  const total = logs.reduce((n, l) => n + l.lines.length, 0);
  let dropped = logs.reduce((n, l) => n + l.dropped, 0);
  if (logs.length <= 1 && total <= cap) return { lines: logs[0]?.lines ?? [], dropped };
  // Merged from the newest end of each log, each of which is in order already.
  const next = logs.map((l) => l.lines.length - 1);
  const merged: ActivityLogEntry[] = [];
  while (merged.length < cap) {
    let pick = -1;
    for (let i = 0; i < logs.length; i++) if (next[i] >= 0 && (pick < 0 || logs[i].lines[next[i]].seq > logs[pick].lines[next[pick]].seq)) pick = i;
    if (pick < 0) break;
    merged.push(logs[pick].lines[next[pick]--]);
  }
  dropped += total - merged.length;
  return { lines: merged.reverse(), dropped };
}

type LineSpec = { direction: LogDirection; message: string };

export const createLogSlice =
  (env: StoreEnv): Slice<LogSlice> =>
  (set) => {
    // Orders the lines of different logs when they are shown together.
    let seq = 0;
    const append = (lines: ReadonlyArray<LineSpec>, origin: LogOrigin | undefined) =>
      set((s): Partial<AppState> => {
        const timestamp = env.now();
        if (origin === 'slave') return { slaveLog: appendCapped(s.slaveLog, lines.map((l) => ({ timestamp, seq: seq++, direction: l.direction, message: l.message, workspace: 'slave' as const }))) };
        const device = origin?.device ?? s.activeDevice;
        // A device closed while a reply was on its way: its lines have nowhere to go.
        if (!(device in s.devices)) return {};
        const added = lines.map((l) => ({ timestamp, seq: seq++, direction: l.direction, message: l.message, device }));
        const cap = shareOfCap(LOG_CAP, Object.keys(s.devices).length);
        return { deviceLogs: { ...s.deviceLogs, [device]: appendCapped(s.deviceLogs[device] ?? EMPTY_LOG, added, cap) } };
      });
    return {
      slaveLog: EMPTY_LOG,
      deviceLogs: {},
      addLog: (direction, message, origin) => append([{ direction, message }], origin),
      addLogs: (lines, origin) => {
        if (lines.length > 0) append(lines, origin);
      },
      clearDeviceLog: (device) => set((s) => (device in s.deviceLogs ? { deviceLogs: { ...s.deviceLogs, [device]: EMPTY_LOG } } : {})),
      clearLog: () => set({ slaveLog: EMPTY_LOG, deviceLogs: {} }),
      dropDeviceLog: (device) =>
        set((s) => {
          if (!(device in s.deviceLogs)) return {};
          const { [device]: _gone, ...rest } = s.deviceLogs;
          return { deviceLogs: rest };
        }),
    };
  };
