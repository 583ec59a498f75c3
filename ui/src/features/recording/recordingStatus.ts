/** The connection the master workspace polls: commands without a `connection` argument use it. */
export const DEFAULT_CONNECTION = 'default';

export type RecordFormat = 'csv' | 'jsonl';

/** A recording as the engine reports it, in `record_status` and in each "recording" event. */
export interface RecordingStatus {
  connection: string;
  state: 'recording' | 'stopped' | 'failed';
  folder: string;
  file: string;
  rows: number;
  bytes: number;
  everyMs: number;
  format: RecordFormat;
  startedAt: number;
  lastError?: string;
}

const STATES: readonly string[] = ['recording', 'stopped', 'failed'];
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The status in an engine payload, or null when it is not one. */
export function recordingOf(payload: unknown): RecordingStatus | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.connection !== 'string' || !STATES.includes(str(p.state))) return null;
  return {
    connection: p.connection,
    state: p.state as RecordingStatus['state'],
    folder: str(p.folder),
    file: str(p.file),
    rows: num(p.rows),
    bytes: num(p.bytes),
    everyMs: num(p.everyMs),
    format: p.format === 'jsonl' ? 'jsonl' : 'csv',
    startedAt: num(p.startedAt),
    ...(typeof p.lastError === 'string' && p.lastError !== '' ? { lastError: p.lastError } : {}),
  };
}

/** 999 B, 1.5 kB, 12.3 MB: a file's size at a glance. */
export function sizeText(bytes: number): string {
  if (bytes < 1000) return `${bytes} B`;
  const units = ['kB', 'MB', 'GB', 'TB'];
  let v = bytes / 1000;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i++;
  }
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[i]}`;
}

/** The file's own name, without the folder the engine may put before it. */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export interface RecordingFields {
  /**
   * The master connection's recording as the engine last reported it: running, or how it ended
   * ("failed" stays until dismissed or the next start); null when none ran since the page loaded.
   */
  recording: RecordingStatus | null;
  showRecordDialog: boolean;
}
