import { describe, expect, test } from 'vitest';
import { planRedraw, type RedrawPlan } from './redraw';
import type { DrawnLine } from './trendModel';

const line = (name: string, points: [number, number][], color = '#3b82f6'): DrawnLine => ({
  name,
  color,
  scale: 'right',
  data: points.map(([time, value]) => ({ time, value })),
});

const A = line('A', [
  [10, 1],
  [11, 2],
]);

describe('redraw plan', () => {
  test.each<[string, DrawnLine[] | null, DrawnLine[], RedrawPlan]>([
    ['a new chart builds its lines', null, [A], { kind: 'rebuild', linesChanged: true }],
    ['nothing drawn changed', [A], [line('A', [[10, 1], [11, 2]])], { kind: 'keep' }],
    ['a new second is appended', [A], [line('A', [[10, 1], [11, 2], [12, 3]])], { kind: 'append', updates: [{ line: 0, points: [{ time: 12, value: 3 }] }] }],
    [
      'a later sample in the last second replaces it, then a new second follows',
      [A],
      [line('A', [[10, 1], [11, 5], [12, 3]])],
      { kind: 'append', updates: [{ line: 0, points: [{ time: 11, value: 5 }, { time: 12, value: 3 }] }] },
    ],
    ['a line that was empty gets all its points', [line('A', [])], [A], { kind: 'append', updates: [{ line: 0, points: A.data }] }],
    ['the oldest point left the window', [A], [line('A', [[11, 2], [12, 3]])], { kind: 'rebuild', linesChanged: false }],
    ['an older point changed', [A], [line('A', [[10, 9], [11, 2]])], { kind: 'rebuild', linesChanged: false }],
    ['a series was added', [A], [A, line('B', [])], { kind: 'rebuild', linesChanged: true }],
    ['a series was removed', [A, line('B', [])], [A], { kind: 'rebuild', linesChanged: true }],
    ['the order changed', [A, line('B', [])], [line('B', []), A], { kind: 'rebuild', linesChanged: true }],
    ['a colour changed', [A], [line('A', [[10, 1], [11, 2]], '#ef4444')], { kind: 'rebuild', linesChanged: true }],
  ])('%s', (_, drawn, next, plan) => {
    expect(planRedraw(drawn, next)).toEqual(plan);
  });
});
