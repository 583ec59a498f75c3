import { describe, expect, test } from 'vitest';
import { makeTestStore } from '../../store/testStore';
import { scriptedEngine } from '../../test/fakeEngine';
import { recordedLines, recordedTrendOf, slotsOf, type RecordedTrend } from './recordedTrend';
import { openRecording } from './recordingFiles';

const pt = (t: number, min: number, max: number, last: number) => ({ t, min, max, last });
const trend = (series: RecordedTrend['series']): RecordedTrend => ({ name: 'meter.csv', rows: 10, from: 0, to: 10_000, series });
const values = (line: { data: { value: number | null }[] }) => line.data.map((p) => p.value);

describe('a recording in the trend chart', () => {
  test('each series is drawn as its last value with its faded extremes, one slot per second', () => {
    const lines = recordedLines(
      trend([
        // Two rows within one second become one slot: the extremes of both and the later value.
        { name: 'Voltage_2999', unit: 'V', points: [pt(1000, 229, 231, 230), pt(1500, 228, 229, 228.5), pt(2000, 230, 230, 230)] },
        { name: 'Power_3011', unit: 'W', points: [pt(2000, 5, 9, 7)] },
      ]),
    );
    expect(lines.map((l) => [l.name, l.scale, l.bound ?? false])).toEqual([
      ['Voltage_2999 max', 'right', true],
      ['Voltage_2999 min', 'right', true],
      ['Voltage_2999', 'right', false],
      ['Power_3011 max', 'left', true],
      ['Power_3011 min', 'left', true],
      ['Power_3011', 'left', false],
    ]);
    expect(lines[2].data.map((p) => p.time)).toEqual([1, 2]);
    expect(lines.map(values)).toEqual([
      [231, 230],
      [228, 230],
      [228.5, 230],
      [null, 9],
      [null, 5],
      [null, 7],
    ]);
    expect(lines[0].color).toBe(`${lines[2].color}66`);
  });

  test('a stretch without rows keeps its room on the axis and breaks the line', () => {
    const points = [0, 1, 2, 3, 10, 11].map((s) => pt(s * 1000, s, s, s));
    const [, , last] = recordedLines(trend([{ name: 'T', unit: '', points }]));
    expect(last.data.map((p) => p.time)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    expect(last.data.filter((p) => p.gapAfter).map((p) => p.time)).toEqual([3]);
  });

  test.each<[string, number[], number[]]>([
    ['nothing or one bucket', [7], [7]],
    ['regular steps stay as they are', [0, 5, 10, 15], [0, 5, 10, 15]],
    ['a missing step is filled at the usual step', [0, 5, 10, 25, 30], [0, 5, 10, 15, 20, 25, 30]],
  ])('slots: %s', (_, seconds, slots) => expect(slotsOf(seconds)).toEqual(slots));

  test('answers that are not a recording are refused; points without values are left out', () => {
    expect(recordedTrendOf(null)).toBeNull();
    expect(recordedTrendOf({ name: 'x.csv', series: [{ points: [] }] })).toBeNull();
    const read = recordedTrendOf({ name: 'x.csv', rows: 2, from: 0, to: 1, series: [{ name: 'A', points: [pt(2, 1, 1, 1), { t: 1, min: null }, pt(1, 0, 0, 0)] }] });
    expect(read?.series).toEqual([{ name: 'A', unit: '', points: [pt(1, 0, 0, 0), pt(2, 1, 1, 1)] }]);
  });

  test('opening a file shows it in place of the live trend; a refusal changes nothing', async () => {
    const { device: store } = makeTestStore();
    const answer = { name: 'meter.csv', rows: 1, from: 0, to: 0, columns: [], series: [] };
    const engine = scriptedEngine({ record_read: (a?: Record<string, unknown>) => (a?.name === 'meter.csv' ? answer : new Error('No such recording')) });
    expect(await openRecording(store, engine.call, 'gone.csv')).toBe('No such recording');
    expect(store.getState().trendRecording).toBeNull();
    expect(await openRecording(store, engine.call, 'meter.csv')).toBeNull();
    expect(store.getState().trendRecording).toMatchObject({ name: 'meter.csv', rows: 1 });
  });
});
