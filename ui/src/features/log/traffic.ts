import { clockTimeMs, dateTimeMs } from '../../lib/time';
import { quoted } from '../../lib/csv';

export interface TrafficLogEntry {
  timestamp: number;
  direction: string;
  function_code: number;
  address: number;
  data: string;
  length: number;
}

export interface TcpEvent {
  timestamp: number;
  event_type: string;
  detail: string;
}

export type DirectionFilter = 'all' | 'TX' | 'RX';

/** Frames and connection events kept; older ones are dropped and counted. */
export const TRAFFIC_CAP = 5000;

const FUNCTION_NAMES: Record<number, string> = {
  1: 'Read Coils',
  2: 'Read Discrete',
  3: 'Read Holding',
  4: 'Read Input',
  5: 'Write Coil',
  6: 'Write Single',
  8: 'Diagnostics',
  15: 'Write Coils',
  16: 'Write Multiple',
  17: 'Report Server ID',
  22: 'Mask Write',
  23: 'Read/Write Multiple',
  43: 'Device Identification',
};

export function functionName(code: number): string {
  return FUNCTION_NAMES[code] ?? `FC${code}`;
}

export function addressRange(f: Pick<TrafficLogEntry, 'address' | 'length'>): string {
  return f.length <= 1 ? String(f.address) : `${f.address}-${f.address + f.length - 1}`;
}

/** The words or items of a data text: bracketed lists give one item each, other texts one item. */
export function dataItems(data: string): string[] {
  if (data === '') return [];
  const inner = data.replace(/^\[/, '').replace(/\]$/, '').replace(/"/g, '');
  return inner.split(', ').map((p) => p.replace(/^0x/, ''));
}

export function frameMatches(f: TrafficLogEntry, direction: DirectionFilter, filterText: string): boolean {
  if (direction !== 'all' && f.direction !== direction) return false;
  if (filterText === '') return true;
  const q = filterText.toLowerCase();
  return (
    functionName(f.function_code).toLowerCase().includes(q) ||
    String(f.address).includes(q) ||
    f.data.toLowerCase().includes(q) ||
    String(f.length).includes(q)
  );
}

/**
 * What each of `holders` lists may keep of a `cap` meant for one: the whole cap for one, a share of it
 * for several (at least 500 each), so that twenty devices polling fast do not keep twenty times the lines.
 */
export function shareOfCap(cap: number, holders: number): number {
  return Math.max(500, Math.floor(cap / Math.max(1, holders)));
}

/** Appends and keeps only the newest `cap` items. */
export function appendCapped<T>(list: readonly T[], items: readonly T[], cap = TRAFFIC_CAP): T[] {
  return appendRing(list, items, cap).list;
}

/** Appends and keeps only the newest `cap` items; says how many older ones went. */
export function appendRing<T>(list: readonly T[], items: readonly T[], cap = TRAFFIC_CAP): { list: T[]; dropped: number } {
  const next = list.concat(items);
  const dropped = Math.max(0, next.length - cap);
  return { list: dropped > 0 ? next.slice(dropped) : next, dropped };
}

export function deltaText(ms: number): string {
  return ms < 1 ? '<1ms' : `${ms}ms`;
}

export function hex2(n: number): string {
  return n.toString(16).toUpperCase().padStart(2, '0');
}

export function hex4(n: number): string {
  return n.toString(16).toUpperCase().padStart(4, '0');
}

export function frameCopyLine(f: TrafficLogEntry): string {
  return [clockTimeMs(f.timestamp), f.direction, functionName(f.function_code), `addr=${addressRange(f)}`, `len=${f.length}`, f.data].join(' ');
}

export function eventCopyLine(e: TcpEvent): string {
  return [clockTimeMs(e.timestamp), e.event_type, e.detail].join(' ');
}

export const TRAFFIC_CSV_HEADER = 'Timestamp,Direction,FunctionCode,Function,Address,AddressRange,Length,Data';
export const EVENTS_CSV_HEADER = 'Timestamp,Event,Detail';

export function frameCsvRow(f: TrafficLogEntry): string {
  return [
    dateTimeMs(f.timestamp),
    f.direction,
    String(f.function_code),
    quoted(functionName(f.function_code)),
    String(f.address),
    quoted(addressRange(f)),
    String(f.length),
    quoted(f.data),
  ].join(',');
}

export function eventCsvRow(e: TcpEvent): string {
  return [dateTimeMs(e.timestamp), quoted(e.event_type), quoted(e.detail)].join(',');
}

export type EventTone = 'danger' | 'success' | 'warn' | 'muted';

export function eventTone(type: string): EventTone {
  if (type.includes('error') || type.includes('fail') || type === 'disconnect') return 'danger';
  if (type === 'connect') return 'success';
  if (type.includes('timeout')) return 'warn';
  return 'muted';
}
