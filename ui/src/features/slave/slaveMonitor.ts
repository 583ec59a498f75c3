import type { AppStore } from '../../store/store';
import type { Invoke, Timers } from '../master/masterConnection';
import type { LogDirection } from '../log/activityLog';
import { LOG_CAP } from '../log/activityLog';
import { hex16 } from '../values/formatValue';
import { unitArgs } from './unitArgs';
import { followStore, type Teardown } from '../../store/follow';

import type { Listen } from '../../lib/wire';

export type { Listen };

/** The smallest read-back period used, whatever is typed into "Refresh (ms)". */
export const MIN_READ_BACK_MS = 100;

/**
 * "Reg {} changed" lines for every register that differs between two read-backs of the same length,
 * in ascending order, in one pass. Only the last `limit` lines are made: the activity log keeps no
 * more than that many anyway.
 */
export function changeLines(prev: readonly number[], next: readonly number[], limit = LOG_CAP): string[] {
  if (prev.length !== next.length) return [];
  const lines: string[] = [];
  for (let i = next.length - 1; i >= 0 && lines.length < limit; i--) {
    const v = next[i];
    if (v !== prev[i]) lines.push(`Reg ${i} changed: ${prev[i]} -> ${v} (0x${hex16(v)})`);
  }
  return lines.reverse();
}

/**
 * Collects activity-log lines and appends them in one store update once the current burst of calls
 * is over, so a batch of engine events costs one copy of the log, not one per event.
 */
function batchedLog(store: AppStore, defer: (fn: () => void) => void) {
  let pending: { direction: LogDirection; message: string }[] = [];
  return (direction: LogDirection, message: string) => {
    if (pending.length === 0)
      defer(() => {
        const lines = pending;
        pending = [];
        store.getState().addLogs(lines, 'slave');
      });
    pending.push({ direction, message });
  };
}

/** A "slave-log" entry about a request (a lifecycle line has function code 0). */
function isRequest(payload: unknown): boolean {
  const code = (payload as { function_code?: unknown } | null)?.function_code;
  return typeof code === 'number' && code > 0;
}

function messageOf(payload: unknown): string | null {
  const m = (payload as { message?: unknown } | null)?.message;
  return typeof m === 'string' ? m : null;
}

/**
 * While the slave runs: reads its registers back every `slavePollMs`, logs the registers that
 * changed, and relays "slave-log" events into the activity log. Set up again whenever the slave
 * starts or stops or its register count or period changes; never by a workspace switch.
 */
export function installSlaveMonitor(
  store: AppStore,
  call: Invoke,
  listen: Listen,
  timers: Pick<Timers, 'setInterval' | 'clearInterval'>,
  defer: (fn: () => void) => void = queueMicrotask,
): Teardown {
  // The last read-back seen, kept across stops and starts.
  let previous: readonly number[] = [];
  const relay = batchedLog(store, defer);
  let wasRunning = false;
  let shownUnit: number | null = null;
  // Requests counted since the last store update, applied in one update per burst.
  let served = 0;
  const countRequest = () => {
    if (served === 0)
      defer(() => {
        const n = served;
        served = 0;
        store.setState((s) => ({ slaveRequests: s.slaveRequests + n }));
      });
    served++;
  };

  return followStore(
    store,
    (s) => [s.slaveRunning, s.slaveRegCount, s.slavePollMs, s.slaveUnit],
    (s) => {
      const started = s.slaveRunning && !wasRunning;
      wasRunning = s.slaveRunning;
      if (!s.slaveRunning) return;
      if (started) store.setState({ slaveRequests: 0 });
      // Another unit's registers are not changes of the last one's.
      if (s.slaveUnit !== shownUnit) previous = [];
      shownUnit = s.slaveUnit;
      let live = true;
      const unlisten = listen('slave-log', (payload) => {
        if (!live) return;
        if (isRequest(payload)) countRequest();
        const message = messageOf(payload);
        if (message !== null) relay('rx', message);
      });
      const unlistenClients = listen('slave-clients', (payload) => {
        const count = (payload as { count?: unknown } | null)?.count;
        if (live && typeof count === 'number') store.setState({ slaveClients: count });
      });
      const args = { start: 0, count: s.slaveRegCount, ...unitArgs(s.slaveUnit) };
      const readBack = async () => {
        let regs: number[];
        try {
          regs = await call('slave_read_registers', args);
        } catch {
          return; // the next period tries again
        }
        // An answer for a set-up that has since been torn down (a stop, another count) is stale.
        if (!live || !Array.isArray(regs)) return;
        store.getState().addLogs(
          changeLines(previous, regs).map((message) => ({ direction: 'rx' as const, message })),
          'slave',
        );
        previous = regs;
        store.setState({ slaveRegs: regs });
      };
      const timer = timers.setInterval(() => void readBack(), Math.max(MIN_READ_BACK_MS, s.slavePollMs || 0));
      return () => {
        live = false;
        unlisten();
        unlistenClients();
        timers.clearInterval(timer);
      };
    },
  );
}
