import { expect, test } from 'vitest';
import { rowTarget, tabTarget } from './keyNav';

test.each<[string, number, number, number | null]>([
  ['ArrowRight', 0, 3, 1],
  ['ArrowRight', 2, 3, 0],
  ['ArrowLeft', 0, 3, 2],
  ['Home', 2, 3, 0],
  ['End', 0, 3, 2],
  ['Enter', 1, 3, null],
  ['ArrowRight', 0, 0, null],
])('tabs: %s from %d of %d goes to %j', (key, from, count, to) => {
  expect(tabTarget(key, from, count)).toBe(to);
});

test.each<[string, number, number | null]>([
  ['ArrowDown', 0, 1],
  ['ArrowDown', 9, 9],
  ['ArrowUp', 0, 0],
  ['ArrowUp', 5, 4],
  ['PageDown', 2, 6],
  ['PageDown', 8, 9],
  ['PageUp', 3, 0],
  ['Home', 7, 0],
  ['End', 1, 9],
  ['a', 1, null],
])('rows: %s from %d of 10 (4 to a page) goes to %j', (key, from, to) => {
  expect(rowTarget(key, from, 10, 4)).toBe(to);
});
