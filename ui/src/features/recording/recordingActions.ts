import type { AppStore } from '../../store/store';
import type { DeviceStore } from '../devices/deviceStore';
import type { DeviceRegistry } from '../devices/deviceRegistry';
import type { Invoke } from '../master/masterConnection';
import type { ListenBatch } from '../../lib/wire';
import { errorText } from '../../lib/wire';
import { fileName, recordingOf, sizeText, type RecordFormat, type RecordingStatus } from './recordingStatus';
import { recordStartArgs, settingsProblem, type RecordSettings } from './recordSettings';


function stoppedLine(rows: number, file: string): string {
  return `Recording stopped: ${rows.toLocaleString()} rows in ${fileName(file)}`;
}

/**
 * Has the engine record every tag the values table polls. Resolves with why it did not start, or
 * null once it runs; the engine polls on its own from then on, whatever the page does.
 */
export async function startRecording(store: DeviceStore, call: Invoke, settings: RecordSettings): Promise<string | null> {
  const problem = settingsProblem(settings);
  if (problem !== null) return problem;
  const s = store.getState();
  let answer: { folder?: unknown; name?: unknown; format?: unknown; everyMs?: unknown };
  try {
    answer = (await call('record_start', recordStartArgs(s.blocks, settings))) ?? {};
  } catch (e) {
    const reason = errorText(e);
    store.log('error', `Recording not started: ${reason}`);
    return reason;
  }
  const everyMs = typeof answer.everyMs === 'number' ? answer.everyMs : settings.everyMs;
  const format: RecordFormat = answer.format === 'jsonl' || answer.format === 'csv' ? answer.format : settings.format;
  const folder = typeof answer.folder === 'string' ? answer.folder : '';
  const st = store;
  // A row may have been reported before the answer came: that report is the newer one.
  if (st.getState().recording?.state !== 'recording') {
    st.setRecording({ connection: store.id, state: 'recording', folder, file: '', rows: 0, bytes: 0, everyMs, format, startedAt: Date.now() });
  }
  store.log('info', `Recording every ${everyMs} ms as ${format === 'csv' ? 'CSV' : 'JSON lines'} to ${folder || 'the recordings folder'}`);
  return null;
}

export async function stopRecording(store: DeviceStore, call: Invoke): Promise<void> {
  try {
    const answer = await call('record_stop');
    if (store.getState().recording?.state === 'recording') {
      store.log('info', stoppedLine(Number(answer?.rows ?? 0), String(answer?.file ?? '')));
    }
  } catch (e) {
    store.log('error', `Recording not stopped: ${errorText(e)}`);
  }
  // Stopped or not recording at all: either way nothing runs any more.
  if (store.getState().recording?.state === 'recording') store.setRecording(null);
}

/** Applies the engine's reports about the master connection's recording, in order. */
function applyReports(store: DeviceStore, reports: readonly RecordingStatus[]): void {
  let current = store.getState().recording;
  const lines: { direction: 'info' | 'error'; message: string }[] = [];
  for (const r of reports) {
    if (r.state === 'stopped') {
      if (current?.state === 'recording') lines.push({ direction: 'info', message: stoppedLine(r.rows, r.file) });
      current = current?.state === 'failed' ? current : null;
    } else {
      if (r.state === 'failed' && current?.state !== 'failed') lines.push({ direction: 'error', message: `Recording failed: ${r.lastError ?? 'the file cannot be written'}` });
      current = r;
    }
  }
  store.setRecording(current);
  for (const l of lines) store.log(l.direction, l.message);
}

/** The "recording" events of each device's connection keep that device's status current. */
export function installRecordingFeed(
  app: AppStore,
  registry: Pick<DeviceRegistry, 'get'>,
  listenBatch: ListenBatch,
): () => void {
  return listenBatch('recording', (payloads) => {
    const byDevice = new Map<string, RecordingStatus[]>();
    for (const r of payloads.map(recordingOf)) {
      if (r === null || !(r.connection in app.getState().devices)) continue;
      byDevice.set(r.connection, [...(byDevice.get(r.connection) ?? []), r]);
    }
    for (const [id, reports] of byDevice) applyReports(registry.get(id).store, reports);
  });
}

/** Shows what the engine records now: after a reload, or after the engine came back. */
export async function syncRecording(store: DeviceStore, call: Invoke): Promise<void> {
  let list: unknown;
  try {
    list = await call('record_status');
  } catch {
    return; // an engine without a logger: nothing records
  }
  const running = (Array.isArray(list) ? list : []).map(recordingOf).find((r) => r?.connection === store.id) ?? null;
  const shown = store.getState().recording;
  if (running) store.setRecording(running);
  else if (shown?.state === 'recording') store.setRecording(null);
}

/** The status bar's words for a running recording. */
export function recordingLine(r: RecordingStatus): string {
  const file = r.file ? fileName(r.file) : 'starting…';
  return `Recording ${file} · ${r.rows.toLocaleString()} rows · ${sizeText(r.bytes)}`;
}
