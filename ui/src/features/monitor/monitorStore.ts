import { createStore, type StoreApi } from 'zustand/vanilla';
import { errorText, type Invoke, type Listen } from '../../lib/wire';
import { appendCapped } from '../log/traffic';
import { MONITOR_CAP, type MonitorFrame, type MonitorSummary } from './monitorFrames';

export interface MonitorForm {
  port: string;
  tap: string;
  baud: number;
  parity: 'none' | 'even' | 'odd';
  pcapng: string;
}

export interface MonitorState {
  form: MonitorForm;
  running: boolean;
  frames: MonitorFrame[];
  summary: MonitorSummary;
  note: string; // a warning or an error to show beside the form
}

const FLUSH_MS = 100;
const SUMMARY_MS = 1000;

/** The bus monitor: its state outlives its view, frames keep coming while the user looks elsewhere. */
export interface Monitor {
  readonly store: StoreApi<MonitorState>;
  /** Starts collecting "monitor-frame" events, once; frames are applied in batches. */
  ensureFeed: () => void;
  setForm: (patch: Partial<MonitorForm>) => void;
  start: () => Promise<void>;
  stop: () => Promise<void>;
  clearFrames: () => void;
}

export function createMonitor(call: Invoke, listen: Listen): Monitor {
  const store = createStore<MonitorState>(() => ({
    form: { port: '', tap: '', baud: 9600, parity: 'none', pcapng: '' },
    running: false,
    frames: [],
    summary: { units: [], noise: 0 },
    note: '',
  }));
  let listening = false;
  let summaryTimer: ReturnType<typeof setInterval> | null = null;

  const refreshSummary = async () => {
    try {
      store.setState({ summary: await call('monitor_summary') });
    } catch {
      // the next tick tries again
    }
  };
  const stopSummaryPolling = () => {
    if (summaryTimer !== null) clearInterval(summaryTimer);
    summaryTimer = null;
  };

  const ensureFeed = () => {
    if (listening) return;
    listening = true;
    let pending: MonitorFrame[] = [];
    let scheduled: ReturnType<typeof setTimeout> | null = null;
    listen('monitor-frame', (p) => {
      pending.push(p as MonitorFrame);
      if (scheduled !== null) return;
      scheduled = setTimeout(() => {
        scheduled = null;
        const batch = pending;
        pending = [];
        store.setState((s) => ({ frames: appendCapped(s.frames, batch, MONITOR_CAP) }));
      }, FLUSH_MS);
    });
    listen('monitor-ended', (p) => {
      const reason = (p as { reason: string }).reason;
      stopSummaryPolling();
      void refreshSummary();
      store.setState({ running: false, note: reason === 'stopped' ? '' : `Monitor stopped: ${reason}` });
    });
  };

  return {
    store,
    ensureFeed,
    setForm: (patch) => store.setState((s) => ({ form: { ...s.form, ...patch } })),
    start: async () => {
      ensureFeed();
      const { form } = store.getState();
      if (!form.port) {
        store.setState({ note: 'Choose the port to listen to' });
        return;
      }
      try {
        const result = await call('monitor_start', {
          port: form.port,
          tap: form.tap,
          baudRate: form.baud,
          parity: form.parity,
          pcapng: form.pcapng,
        });
        store.setState({ running: true, frames: [], summary: { units: [], noise: 0 }, note: result.warning ?? '' });
        stopSummaryPolling();
        summaryTimer = setInterval(() => void refreshSummary(), SUMMARY_MS);
      } catch (e) {
        store.setState({ note: errorText(e) });
      }
    },
    stop: async () => {
      stopSummaryPolling();
      try {
        await call('monitor_stop');
      } catch (e) {
        store.setState({ note: errorText(e) });
      }
      await refreshSummary();
      store.setState({ running: false });
    },
    clearFrames: () => store.setState({ frames: [] }),
  };
}
