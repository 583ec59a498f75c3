import { quoted } from '../../lib/csv';
import { clockTimeMs } from '../../lib/time';
import { functionName } from '../log/traffic';

/** One frame heard by the engine's bus monitor ("monitor-frame"). */
export interface MonitorFrame {
  time: number; // microseconds since 1970
  kind: 'request' | 'response' | 'exception' | 'noise';
  side?: 'A' | 'B';
  unit?: number;
  function?: number;
  address?: number;
  count?: number;
  data: string;
  crcOk: boolean;
  answered?: boolean;
  latencyUs?: number;
}

export interface UnitFigures {
  unit: number;
  requests: number;
  answers: number;
  exceptions: number;
  crcErrors: number;
  unanswered: number;
  meanUs: number;
  p99Us: number;
}

export interface MonitorSummary {
  units: UnitFigures[];
  noise: number;
}

/** Frames kept for the view; the capture file and the summary keep counting beyond them. */
export const MONITOR_CAP = 20000;

export type KindFilter = 'all' | 'requests' | 'answers' | 'errors';

/** Bad CRCs, noise, exceptions and requests nobody answered. */
export function isTrouble(f: MonitorFrame): boolean {
  return !f.crcOk || f.kind === 'noise' || f.kind === 'exception' || (f.kind === 'request' && f.unit !== 0 && f.answered === false);
}

export function frameLabel(f: MonitorFrame): string {
  if (f.kind === 'noise') return 'noise';
  if (!f.crcOk) return `${f.kind} (bad CRC)`;
  if (f.kind === 'request' && f.answered === false && f.unit !== 0) return 'request (unanswered)';
  return f.kind;
}

export function monitorFrameMatches(f: MonitorFrame, kind: KindFilter, text: string): boolean {
  if (kind === 'requests' && f.kind !== 'request') return false;
  if (kind === 'answers' && f.kind !== 'response' && f.kind !== 'exception') return false;
  if (kind === 'errors' && !isTrouble(f)) return false;
  if (!text) return true;
  const needle = text.toLowerCase();
  const fields = [frameLabel(f), f.side ?? '', f.unit ?? '', f.function !== undefined ? functionName(f.function) : '', f.address ?? '', f.data];
  return fields.some((x) => String(x).toLowerCase().includes(needle));
}

export function timeText(us: number): string {
  return `${clockTimeMs(Math.floor(us / 1000))}${String(us % 1000).padStart(3, '0')}`;
}

export function latencyText(us: number | undefined): string {
  return us === undefined ? '' : `${(us / 1000).toFixed(1)} ms`;
}

export const MONITOR_CSV_HEADER = 'Time,Side,Kind,Unit,Function,Address,Count,Data,CRC OK,Response ms';

export function monitorCsvRow(f: MonitorFrame): string {
  return [
    new Date(Math.floor(f.time / 1000)).toISOString().replace('Z', `${String(f.time % 1000).padStart(3, '0')}Z`),
    f.side ?? '',
    frameLabel(f),
    f.unit ?? '',
    f.function ?? '',
    f.address ?? '',
    f.count ?? '',
    quoted(f.data),
    f.crcOk ? 'yes' : 'no',
    f.latencyUs === undefined ? '' : (f.latencyUs / 1000).toFixed(3),
  ].join(',');
}
