import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { errorText, invoke, listen } from '../../lib/wire';
import { appendCapped } from '../log/traffic';
import { MONITOR_CAP, type MonitorFrame, type MonitorSummary } from './monitorFrames';

export interface MonitorForm {
  port: string;
  tap: string;
  baud: number;
  parity: 'none' | 'even' | 'odd';
  pcapng: string;
}

interface MonitorState {
  form: MonitorForm;
  running: boolean;
  frames: MonitorFrame[];
  summary: MonitorSummary;
  note: string; // a warning or an error to show beside the form
}

const FLUSH_MS = 100;
const SUMMARY_MS = 1000;

/** The monitor's state outlives its view: frames keep coming while the user looks elsewhere. */
export const monitorStore = createStore<MonitorState>(() => ({
  form: { port: '', tap: '', baud: 9600, parity: 'none', pcapng: '' },
  running: false,
  frames: [],
  summary: { units: [], noise: 0 },
  note: '',
}));

export function useMonitor<T>(select: (s: MonitorState) => T): T {
  return useStore(monitorStore, select);
}

let listening = false;
let summaryTimer: ReturnType<typeof setInterval> | null = null;

/** Starts collecting "monitor-frame" events, once; frames are applied in batches. */
export function ensureMonitorFeed(): void {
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
      monitorStore.setState((s) => ({ frames: appendCapped(s.frames, batch, MONITOR_CAP) }));
    }, FLUSH_MS);
  });
  listen('monitor-ended', (p) => {
    const reason = (p as { reason: string }).reason;
    stopSummaryPolling();
    void refreshSummary();
    monitorStore.setState({ running: false, note: reason === 'stopped' ? '' : `Monitor stopped: ${reason}` });
  });
}

async function refreshSummary(): Promise<void> {
  try {
    monitorStore.setState({ summary: await invoke('monitor_summary') });
  } catch {
    // the next tick tries again
  }
}

function stopSummaryPolling(): void {
  if (summaryTimer !== null) clearInterval(summaryTimer);
  summaryTimer = null;
}

export function setMonitorForm(patch: Partial<MonitorForm>): void {
  monitorStore.setState((s) => ({ form: { ...s.form, ...patch } }));
}

export async function startMonitor(): Promise<void> {
  ensureMonitorFeed();
  const { form } = monitorStore.getState();
  if (!form.port) {
    monitorStore.setState({ note: 'Choose the port to listen to' });
    return;
  }
  try {
    const result = await invoke('monitor_start', {
      port: form.port,
      tap: form.tap,
      baudRate: form.baud,
      parity: form.parity,
      pcapng: form.pcapng,
    });
    monitorStore.setState({ running: true, frames: [], summary: { units: [], noise: 0 }, note: result.warning ?? '' });
    stopSummaryPolling();
    summaryTimer = setInterval(() => void refreshSummary(), SUMMARY_MS);
  } catch (e) {
    monitorStore.setState({ note: errorText(e) });
  }
}

export async function stopMonitor(): Promise<void> {
  stopSummaryPolling();
  try {
    await invoke('monitor_stop');
  } catch (e) {
    monitorStore.setState({ note: errorText(e) });
  }
  await refreshSummary();
  monitorStore.setState({ running: false });
}

export function clearMonitorFrames(): void {
  monitorStore.setState({ frames: [] });
}
