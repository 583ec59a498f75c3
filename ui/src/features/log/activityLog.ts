import { clockTime, dateTimeMs } from '../../lib/time';
import { quoted } from '../../lib/csv';

export type LogDirection = 'tx' | 'rx' | 'info' | 'error';

export interface ActivityLogEntry {
  timestamp: number;
  direction: LogDirection;
  message: string;
  /** Orders the lines of several logs shown together. */
  seq: number;
  /** Set on the lines of the slave workspace; the others are the master's. */
  workspace?: 'slave';
  /** Set on the lines of the master workspace: the key of the device whose log holds them. */
  device?: string;
}

/** Which workspaces' lines the log shows. */
export type WorkspaceFilter = 'both' | 'master' | 'slave';

export function entryInWorkspace(e: ActivityLogEntry, filter: WorkspaceFilter): boolean {
  return filter === 'both' || (e.workspace ?? 'master') === filter;
}

export type LogFilter = 'all' | 'tx' | 'rx' | 'info';

export const LOG_CAP = 5000;
export const LOG_SHOWN = 500;

export const DIRECTION_LABELS: Record<LogDirection, string> = { tx: 'TX', rx: 'RX', info: '──', error: '✗' };

export function entryMatches(e: ActivityLogEntry, filter: LogFilter): boolean {
  return filter === 'all' || e.direction === filter;
}

export function logCopyLine(e: ActivityLogEntry): string {
  return `${clockTime(e.timestamp)} ${DIRECTION_LABELS[e.direction]} ${e.message}`;
}

export const LOG_CSV_HEADER = 'Timestamp,Direction,Message';

export function logCsvRow(e: ActivityLogEntry): string {
  return [dateTimeMs(e.timestamp), DIRECTION_LABELS[e.direction], quoted(e.message)].join(',');
}
