import type { TrendPoint, TrendSeries } from '../../store/types';
import { TREND_PALETTE, trendNumber } from '../values/trendValue';

/** Window choices in seconds, as the toolbar offers them. */
export const TREND_WINDOWS = [30, 60, 300] as const;

/** Points a series keeps, and how long past the window a point stays (ms). */
export const MAX_POINTS = 500;
export const KEEP_PAST_WINDOW_MS = 5000;

/** 30 gives "30s", 60 gives "1m", 300 gives "5m". */
export function windowLabel(seconds: number): string {
  return seconds >= 60 ? `${seconds / 60}m` : `${seconds}s`;
}

export function seriesColor(series: TrendSeries, position: number): string {
  return series.color || TREND_PALETTE[position % TREND_PALETTE.length];
}

/** Drops the points taken at or before now − window − 5 s, then keeps only the newest 500. */
export function prunePoints(points: TrendPoint[], now: number, windowS: number): TrendPoint[] {
  const oldest = now - windowS * 1000 - KEEP_PAST_WINDOW_MS;
  let first = points.findIndex((p) => p.t > oldest);
  if (first < 0) first = points.length;
  first = Math.max(first, points.length - MAX_POINTS);
  return first === 0 ? points : points.slice(first);
}

export interface RowText {
  name: string;
  value: string;
}

/**
 * Appends a sample. A sample in the same whole second as the last point takes its place: the chart
 * draws one point per second (the later wins), and a fast poll would otherwise fill the 500 points
 * long before a 5-minute window is covered (at 100 ms, after 50 s).
 */
function withSample(points: TrendPoint[], sample: TrendPoint): TrendPoint[] {
  const last = points[points.length - 1];
  if (last && Math.floor(last.t / 1000) === Math.floor(sample.t / 1000) && last.t <= sample.t) return [...points.slice(0, -1), sample];
  return [...points, sample];
}

/**
 * One sample of every series whose name matches a row with a numeric value (rows in their
 * decimal form). Returns the new series map, or null when no series changed.
 */
export function collectSamples(
  series: Record<string, TrendSeries>,
  rows: readonly RowText[],
  now: number,
  windowS: number,
): Record<string, TrendSeries> | null {
  const names = Object.keys(series);
  if (names.length === 0) return null;
  const valueOf = new Map<string, string>();
  for (const r of rows) if (!valueOf.has(r.name)) valueOf.set(r.name, r.value);
  let changed = false;
  const next: Record<string, TrendSeries> = {};
  for (const name of names) {
    const s = series[name];
    const text = valueOf.get(name);
    const v = text === undefined ? null : trendNumber(text);
    if (v === null) {
      next[name] = s;
      continue;
    }
    changed = true;
    next[name] = { ...s, points: prunePoints(withSample(s.points, { t: now, v }), now, windowS) };
  }
  return changed ? next : null;
}

/** A point as the chart takes it: whole seconds since the epoch. */
export interface ChartPoint {
  time: number;
  value: number;
}

/**
 * The points of a series that are drawn: those not older than the cutoff, one per whole second
 * (the later sample of a second wins), in time order.
 */
export function drawnPoints(points: readonly TrendPoint[], cutoff: number): ChartPoint[] {
  const bySecond = new Map<number, number>();
  for (const p of points) if (p.t >= cutoff) bySecond.set(Math.floor(p.t / 1000), p.v);
  return [...bySecond.entries()].sort((a, b) => a[0] - b[0]).map(([time, value]) => ({ time, value }));
}

export interface DrawnLine {
  name: string;
  color: string;
  data: ChartPoint[];
}

/** What the chart shows for the series at this moment. */
export function drawnLines(series: Record<string, TrendSeries>, now: number, windowS: number): DrawnLine[] {
  const cutoff = now - windowS * 1000;
  return Object.values(series).map((s, i) => ({ name: s.name, color: seriesColor(s, i), data: drawnPoints(s.points, cutoff) }));
}

/** "Trend", or "Trend (2)" while two tags are trended. */
export function trendTabLabel(count: number): string {
  return count > 0 ? `Trend (${count})` : 'Trend';
}
