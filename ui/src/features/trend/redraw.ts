import type { ChartPoint, DrawnLine } from './trendModel';

/**
 * What a redraw does to the chart:
 * - keep: nothing drawn changed;
 * - append: the same lines, each one's points only grew at the end (or its last second took a
 *   later sample): give the chart those points;
 * - rebuild: set every line's points anew; with `linesChanged` the lines themselves (names,
 *   colours, order) differ and are removed and added again.
 */
export type RedrawPlan =
  | { kind: 'keep' }
  | { kind: 'append'; updates: { line: number; points: ChartPoint[] }[] }
  | { kind: 'rebuild'; linesChanged: boolean };

const samePoint = (a: ChartPoint, b: ChartPoint) => a.time === b.time && a.value === b.value && a.gapAfter === b.gapAfter;

/** Points to hand to the chart after `before` to reach `after`, or null when that is not possible. */
function appended(before: ChartPoint[], after: ChartPoint[]): ChartPoint[] | null {
  if (before.length === 0) return after;
  const last = before.length - 1;
  if (after.length < before.length) return null;
  for (let i = 0; i < last; i++) if (!samePoint(before[i], after[i])) return null;
  if (after[last].time !== before[last].time) return null;
  return samePoint(before[last], after[last]) ? after.slice(before.length) : after.slice(last);
}

export function planRedraw(drawn: DrawnLine[] | null, next: DrawnLine[]): RedrawPlan {
  if (drawn === null || drawn.length !== next.length || drawn.some((l, i) => l.name !== next[i].name || l.color !== next[i].color || l.scale !== next[i].scale)) {
    return { kind: 'rebuild', linesChanged: true };
  }
  const updates: { line: number; points: ChartPoint[] }[] = [];
  for (let i = 0; i < next.length; i++) {
    const points = appended(drawn[i].data, next[i].data);
    if (points === null) return { kind: 'rebuild', linesChanged: false };
    if (points.length > 0) updates.push({ line: i, points });
  }
  return updates.length === 0 ? { kind: 'keep' } : { kind: 'append', updates };
}
