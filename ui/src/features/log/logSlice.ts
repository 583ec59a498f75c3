import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice, StoreEnv } from '../../store/slice';
import { LOG_CAP, type ActivityLogEntry, type LogDirection } from './activityLog';

export interface LogFields {
  log: ActivityLogEntry[];
  /** Lines dropped to keep the newest within the cap, since the log was last cleared. */
  logDropped: number;
}

/** Where a log line comes from: the slave workspace, one master device, or (absent) the master workspace as a whole. */
export type LogOrigin = 'slave' | { device: string };

export interface LogActions {
  addLog: (direction: LogDirection, message: string, origin?: LogOrigin) => void;
  /** Appends several lines in one store update (a burst of events, the changes of one read-back). */
  addLogs: (lines: ReadonlyArray<{ direction: LogDirection; message: string }>, origin?: LogOrigin) => void;
  clearLog: () => void;
}

export type LogSlice = LogFields & SettersOf<LogFields> & LogActions;

// One copy of the log per update, however many lines it brings; only the newest LOG_CAP are kept,
// and the dropped ones are counted.
function appendCapped(s: LogFields, added: ActivityLogEntry[]): LogFields {
  if (added.length >= LOG_CAP) return { log: added.slice(added.length - LOG_CAP), logDropped: s.logDropped + s.log.length + added.length - LOG_CAP };
  const keep = Math.min(s.log.length, LOG_CAP - added.length);
  return { log: s.log.slice(s.log.length - keep).concat(added), logDropped: s.logDropped + s.log.length - keep };
}

function entry(timestamp: number, direction: LogDirection, message: string, origin?: LogOrigin): ActivityLogEntry {
  if (origin === undefined) return { timestamp, direction, message };
  return origin === 'slave' ? { timestamp, direction, message, workspace: 'slave' } : { timestamp, direction, message, device: origin.device };
}

export const createLogSlice =
  (env: StoreEnv): Slice<LogSlice> =>
  (set) => {
    const fields: LogFields = { log: [], logDropped: 0 };
    return {
      ...fields,
      ...settersFor(fields, set),
      addLog: (direction, message, origin) => set((s) => appendCapped(s, [entry(env.now(), direction, message, origin)])),
      addLogs: (lines, origin) => {
        if (lines.length === 0) return;
        const timestamp = env.now();
        set((s) => appendCapped(s, lines.map((l) => entry(timestamp, l.direction, l.message, origin))));
      },
      clearLog: () => set({ log: [], logDropped: 0 }),
    };
  };
