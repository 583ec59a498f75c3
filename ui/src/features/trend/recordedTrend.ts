import type { ChartPoint, DrawnLine } from './trendModel';
import { priceScales } from './trendModel';
import { TREND_PALETTE } from '../values/trendValue';

/** One bucket of a recorded series: the smallest, largest and last value within it. */
export interface RecordedPoint {
  t: number;
  min: number;
  max: number;
  last: number;
}

export interface RecordedSeries {
  name: string;
  unit: string;
  points: RecordedPoint[];
}

/** A recorded file as `record_read` gives it back: each series in at most so many buckets. */
export interface RecordedTrend {
  name: string;
  rows: number;
  from: number;
  to: number;
  series: RecordedSeries[];
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function pointOf(p: unknown): RecordedPoint | null {
  if (typeof p !== 'object' || p === null) return null;
  const { t, min, max, last } = p as Record<string, unknown>;
  return isNum(t) && isNum(min) && isNum(max) && isNum(last) ? { t, min, max, last } : null;
}

/** The recording in a `record_read` answer; buckets without a value are left out. Null when it is not one. */
export function recordedTrendOf(answer: unknown): RecordedTrend | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  if (typeof a.name !== 'string' || !Array.isArray(a.series)) return null;
  const series: RecordedSeries[] = [];
  for (const s of a.series as unknown[]) {
    if (typeof s !== 'object' || s === null) return null;
    const { name, unit, points } = s as Record<string, unknown>;
    if (typeof name !== 'string' || !Array.isArray(points)) return null;
    const kept = points.map(pointOf).filter((p): p is RecordedPoint => p !== null);
    series.push({ name, unit: typeof unit === 'string' ? unit : '', points: kept.sort((x, y) => x.t - y.t) });
  }
  return { name: a.name, rows: isNum(a.rows) ? a.rows : 0, from: isNum(a.from) ? a.from : 0, to: isNum(a.to) ? a.to : 0, series };
}

/** Buckets of one whole second each, as the chart draws them: the extremes of the second, and its last value. */
function bySecond(points: readonly RecordedPoint[]): Map<number, RecordedPoint> {
  const out = new Map<number, RecordedPoint>();
  for (const p of points) {
    const second = Math.floor(p.t / 1000);
    const had = out.get(second);
    out.set(second, had ? { t: second, min: Math.min(had.min, p.min), max: Math.max(had.max, p.max), last: p.last } : { t: second, min: p.min, max: p.max, last: p.last });
  }
  return out;
}

/** Slots added where nothing was recorded, so that the axis stays spaced by time; at most this many. */
const MAX_FILLER = 5000;

/**
 * The chart's slots: every second that holds a bucket, plus empty ones across each stretch without
 * any (longer than twice the usual step), one per step, so that a silent hour takes an hour's room.
 */
export function slotsOf(seconds: readonly number[]): number[] {
  if (seconds.length < 2) return [...seconds];
  const steps = seconds.slice(1).map((s, i) => s - seconds[i]).sort((a, b) => a - b);
  const step = Math.max(1, steps[Math.floor(steps.length / 2)]);
  let budget = MAX_FILLER;
  const out = [seconds[0]];
  for (let i = 1; i < seconds.length; i++) {
    const gap = seconds[i] - seconds[i - 1];
    if (gap > 2 * step) {
      const fillers = Math.max(1, Math.min(Math.round(gap / step) - 1, budget));
      budget = Math.max(0, budget - fillers);
      for (let k = 1; k <= fillers; k++) out.push(seconds[i - 1] + Math.max(1, Math.floor((gap * k) / (fillers + 1))));
    }
    out.push(seconds[i]);
  }
  return out;
}

function line(name: string, color: string, scale: string, slots: readonly number[], values: Map<number, number>, bound?: true): DrawnLine {
  const data: ChartPoint[] = slots.map((time) => ({ time, value: values.get(time) ?? null }));
  for (let i = 0; i + 1 < data.length; i++) if (data[i].value !== null && data[i + 1].value === null) data[i].gapAfter = true;
  return bound ? { name, color, scale, data, bound } : { name, color, scale, data };
}

/** The series' colour, faded for the lines of its extremes. */
export const boundColor = (color: string) => `${color}66`;

/**
 * The lines of a recording: per series its last value per bucket, and beside it, faded, the smallest
 * and largest of each bucket, so that a spike between two drawn points still shows.
 */
export function recordedLines(trend: RecordedTrend): DrawnLine[] {
  const buckets = trend.series.map((s) => bySecond(s.points));
  const seconds = [...new Set(buckets.flatMap((b) => [...b.keys()]))].sort((a, b) => a - b);
  const slots = slotsOf(seconds);
  const scales = priceScales(trend.series.map((s) => s.name));
  const pick = (b: Map<number, RecordedPoint>, key: 'min' | 'max' | 'last') => new Map([...b].map(([t, p]) => [t, p[key]]));
  return trend.series.flatMap((s, i) => {
    const color = TREND_PALETTE[i % TREND_PALETTE.length];
    return [
      line(`${s.name} max`, boundColor(color), scales[i], slots, pick(buckets[i], 'max'), true),
      line(`${s.name} min`, boundColor(color), scales[i], slots, pick(buckets[i], 'min'), true),
      line(s.name, color, scales[i], slots, pick(buckets[i], 'last')),
    ];
  });
}
