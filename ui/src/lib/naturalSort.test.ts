import { expect, test } from 'vitest';
import { sortByField } from './naturalSort';

test('digit runs sort by value, ascending and descending, absent fields as empty', () => {
  const rows = [{ a: '100' }, { a: '9' }, { a: 'T_10' }, { a: '10' }, { a: 'T_9' }, {}] as { a?: string }[];
  expect(sortByField(rows, (r) => r.a, false).map((r) => r.a)).toEqual([undefined, '9', '10', '100', 'T_9', 'T_10']);
  expect(sortByField(rows, (r) => r.a, true).map((r) => r.a)).toEqual(['T_10', 'T_9', '100', '10', '9', undefined]);
});
