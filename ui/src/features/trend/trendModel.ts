import type { TrendPoint, TrendSeries } from './trendFields';
import { TREND_PALETTE, trendNumber } from '../values/trendValue';
import { NO_VALUE } from '../values/rows';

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
    const last = s.points[s.points.length - 1];
    // A value that can no longer be read starts a gap, once; a tag that is gone leaves its series be.
    const unread = text === NO_VALUE;
    if (v === null && (!unread || last === undefined || Number.isNaN(last.v))) {
      next[name] = s;
      continue;
    }
    changed = true;
    // A gap never takes the place of the sample before it, even within its second.
    const points = v === null ? [...s.points, { t: now, v: NaN }] : withSample(s.points, { t: now, v });
    next[name] = { ...s, points: prunePoints(points, now, windowS) };
  }
  return changed ? next : null;
}

/** A point as the chart takes it: whole seconds since the epoch; a null value leaves a gap. */
export interface ChartPoint {
  time: number;
  value: number | null;
  /** The last point before a gap: the chart joins points across whitespace unless told not to. */
  gapAfter?: true;
}

/**
 * The points of a series that are drawn, one slot per whole second, so that the time axis is spaced
 * by time: each second's sample (the later one of a second wins), the value held in the seconds
 * between samples (a sample is taken only when a value changes), and gaps (null) from where the value
 * could no longer be read until it could again. With `now` the held value reaches the present.
 */
export function drawnPoints(points: readonly TrendPoint[], cutoff: number, now?: number): ChartPoint[] {
  const bySecond = new Map<number, number>();
  let held: number | undefined;
  for (const p of points) {
    if (p.t < cutoff) {
      held = p.v;
      continue;
    }
    const second = Math.floor(p.t / 1000);
    // A gap that starts in the second of a value starts at the next one, so that the value shows.
    const gapAfterValue = Number.isNaN(p.v) && Number.isFinite(bySecond.get(second) ?? NaN);
    bySecond.set(gapAfterValue ? second + 1 : second, p.v);
  }
  if (bySecond.size === 0 && (held === undefined || now === undefined)) return [];
  const seconds = [...bySecond.keys()];
  const first = held !== undefined ? Math.ceil(cutoff / 1000) : Math.min(...seconds);
  const last = Math.max(now !== undefined ? Math.floor(now / 1000) : -Infinity, ...seconds);
  const out: ChartPoint[] = [];
  for (let time = first; time <= last; time++) {
    const v = bySecond.get(time);
    if (v !== undefined) held = v;
    out.push({ time, value: held === undefined || Number.isNaN(held) ? null : held });
  }
  for (let i = 0; i + 1 < out.length; i++) if (out[i].value !== null && out[i + 1].value === null) out[i].gapAfter = true;
  return out;
}

export interface DrawnLine {
  name: string;
  color: string;
  /** The price scale the line is drawn against: "right", "left", or an overlay of its own. */
  scale: string;
  data: ChartPoint[];
  /** A recorded series' extremes beside its line: thin, without a title or crosshair marker. */
  bound?: true;
}

/** The block a tag belongs to: its name without the address ("Voltage" of "Voltage_2999"). */
function blockOf(tagName: string): string {
  return tagName.replace(/_\d+$/, '');
}

/**
 * A Y axis per kind of quantity, so that volts and kilowatts are not squeezed onto one scale: the
 * tags of one block measure one kind. The first block trended gets the right axis, the second the
 * left; any further block is scaled on its own, without an axis.
 */
export function priceScales(names: readonly string[]): string[] {
  const order: string[] = [];
  for (const n of names) if (!order.includes(blockOf(n))) order.push(blockOf(n));
  return names.map((n) => {
    const i = order.indexOf(blockOf(n));
    return i === 0 ? 'right' : i === 1 ? 'left' : `own:${blockOf(n)}`;
  });
}

/** What the chart shows for the series at this moment. */
export function drawnLines(series: Record<string, TrendSeries>, now: number, windowS: number): DrawnLine[] {
  const cutoff = now - windowS * 1000;
  const all = Object.values(series);
  const scales = priceScales(all.map((s) => s.name));
  return all.map((s, i) => ({ name: s.name, color: seriesColor(s, i), scale: scales[i], data: drawnPoints(s.points, cutoff, now) }));
}

/** "Trend", or "Trend (2)" while two tags are trended. */
export function trendTabLabel(count: number): string {
  return count > 0 ? `Trend (${count})` : 'Trend';
}
