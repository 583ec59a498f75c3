import { describe, expect, test } from 'vitest';
import { makeTestStore } from '../../store/testStore';
import { TREND_PALETTE } from '../values/trendValue';
import { toggleTrend } from './trendActions';
import { drawnPoints, MAX_POINTS, priceScales, prunePoints, windowLabel } from './trendModel';

const f64 = (v: number | null) => ({ Float64: v });

/** A store with one block of `types` rows (T_000, T_001, ...) and a hand-moved clock. */
function setup(type = 'uint16', quantity = 2, area = 'holding') {
  const { store: app, device, ...t } = makeTestStore();
  device.setState({ blocks: [{ name: 'T', address: 0, quantity, type, area }] });
  const at = (ms: number) => (t.clock.t = ms);
  // Each poll a second after the one before, unless the test sets the clock itself.
  let explicit = false;
  const poll = (...values: (number | null)[]) => {
    if (!explicit) t.clock.t += 1000;
    device.setState({ values: values.map(f64) });
  };
  const pollAt = (ms: number, ...values: (number | null)[]) => {
    explicit = true;
    at(ms);
    poll(...values);
  };
  const points = (name: string) => device.getState().trendSeries[name]?.points.map((p) => p.v);
  // The state with the actions the panels call on it.
  const s = () => ({ ...device.getState(), toggleTrend: (name: string) => toggleTrend(device, name, t.clock.t++), setTrendWindow: device.setTrendWindow });
  return { ...t, app, store: device, poll, pollAt, points, s };
}

describe('trend sample collection', () => {
  test('every change of the rows samples each trended row; an unchanged poll adds nothing', () => {
    const { s, poll, points } = setup();
    poll(10, 20);
    s().toggleTrend('T_000');
    poll(10, 20);
    expect(points('T_000')).toEqual([10]);
    poll(11, 20);
    poll(11, 21); // a change in an untrended row still samples the trended one
    expect(points('T_000')).toEqual([10, 11, 11]);
  });

  test('all changed series are stored in one update', () => {
    const { store, s, poll } = setup();
    poll(1, 2);
    s().toggleTrend('T_000');
    s().toggleTrend('T_001');
    const setState = store.setState;
    let updates = 0;
    store.setState = ((partial: Parameters<typeof setState>[0]) => {
      if (typeof partial === 'object' && 'trendSeries' in partial) updates++;
      setState(partial);
    }) as typeof setState;
    poll(3, 4);
    expect(updates).toBe(1);
    expect(Object.values(s().trendSeries).map((x) => x.points.length)).toEqual([2, 2]);
  });

  test('a hex display still trends the decimal values, and a coil keeps its first point', () => {
    const { s, poll, points, store } = setup('uint16', 1);
    store.setState({ displayFormat: 'hex' });
    poll(4660);
    s().toggleTrend('T_000');
    poll(4661);
    expect(points('T_000')).toEqual([4660, 4661]);

    store.setState({ blocks: [{ name: 'C', address: 0, quantity: 1, type: 'uint16', area: 'coil' }] });
    poll(1);
    s().toggleTrend('C_000');
    poll(0);
    expect(points('C_000')).toEqual([0]);
  });

  test('a value that can no longer be read starts a gap once; a series whose tag is gone is left unchanged', () => {
    const { s, poll, points, store } = setup();
    poll(5, 6);
    s().toggleTrend('T_001');
    s().toggleTrend('Nowhere_001');
    poll(null, null);
    poll(null, null);
    store.setState({ blocks: [{ name: 'U', address: 0, quantity: 2, type: 'uint16', area: 'holding' }] });
    poll(7, 8);
    expect(points('T_001')).toEqual([6, NaN]);
    expect(points('Nowhere_001')).toEqual([0]);
  });

  test('points older than the window plus 5 s go at the next collection, also when the window shrinks', () => {
    const { s, pollAt, points, clock } = setup('uint16', 1);
    pollAt(0, 1);
    s().toggleTrend('T_000');
    for (let i = 1; i <= 40; i++) pollAt(i * 10_000, i + 1);
    // 60 s window: points after 400 s - 65 s stay, the one taken at exactly 335 s would not.
    expect(points('T_000')).toEqual([35, 36, 37, 38, 39, 40, 41]);
    clock.t = 401_500;
    s().setTrendWindow(30);
    expect(points('T_000')).toEqual([38, 39, 40, 41, 41]);
  });

  test('samples of one second keep only the later, so a fast poll still fills a 5-minute window', () => {
    const { s, pollAt, points } = setup('uint16', 1);
    s().setTrendWindow(300);
    pollAt(0, 0);
    s().toggleTrend('T_000');
    for (let i = 1; i <= 3000; i++) pollAt(i * 100, i);
    const kept = points('T_000')!;
    expect(kept).toHaveLength(301);
    expect(kept.slice(0, 2)).toEqual([9, 19]);
    expect(kept.slice(-2)).toEqual([2999, 3000]);
  });

  test('a series keeps the newest 500 points', () => {
    const pts = Array.from({ length: 600 }, (_, i) => ({ t: 1_000_000 + i, v: i }));
    const kept = prunePoints(pts, 1_000_600, 300);
    expect(kept).toHaveLength(MAX_POINTS);
    expect(kept[0].v).toBe(100);
  });
});

describe('trend series', () => {
  test('colours follow the count of series at the addition, wrapping after eight', () => {
    const { s, poll } = setup('uint16', 10);
    poll(...Array.from({ length: 10 }, (_, i) => i));
    for (let i = 0; i < 9; i++) s().toggleTrend(`T_00${i}`);
    const colours = () => Object.values(s().trendSeries).map((x) => x.color);
    expect(colours()).toEqual([...TREND_PALETTE, TREND_PALETTE[0]]);
    s().toggleTrend('T_002');
    s().toggleTrend('T_009');
    expect(s().trendSeries['T_009'].color).toBe(TREND_PALETTE[0]);
    expect(Object.keys(s().trendSeries)).toEqual(['T_000', 'T_001', 'T_003', 'T_004', 'T_005', 'T_006', 'T_007', 'T_008', 'T_009']);
  });

  test('drawing keeps one point per whole second, the later sample winning, within the window', () => {
    const pts = [
      { t: 9_999, v: 0 },
      { t: 10_100, v: 1 },
      { t: 10_900, v: 2 },
      { t: 11_000, v: 3 },
      { t: 12_500, v: 4 },
      { t: 12_400, v: 5 },
    ];
    expect(drawnPoints(pts, 10_000)).toEqual([
      { time: 10, value: 2 },
      { time: 11, value: 3 },
      { time: 12, value: 5 },
    ]);
  });

  test('the time axis is spaced by time: held values fill the seconds between samples, gaps stay empty, and the line reaches now', () => {
    const pts = [
      { t: 5_000, v: 7 }, // before the cutoff: the value held when the window starts
      { t: 12_200, v: 8 },
      { t: 13_200, v: 8.5 },
      { t: 13_700, v: NaN }, // the value could no longer be read: the gap starts at the next second
      { t: 17_300, v: 9 },
    ];
    expect(drawnPoints(pts, 10_000, 19_900).map((p) => [p.time, p.value, p.gapAfter ?? false])).toEqual([
      [10, 7, false],
      [11, 7, false],
      [12, 8, false],
      [13, 8.5, true], // the line stops here
      [14, null, false],
      [15, null, false],
      [16, null, false],
      [17, 9, false],
      [18, 9, false],
      [19, 9, false],
    ]);
    expect(drawnPoints([], 10_000, 19_900)).toEqual([]);
  });

  test('tags of one block share an axis: the first block the right one, the second the left, others their own scale', () => {
    expect(priceScales(['Voltage_2999', 'Power_3011', 'Voltage_3001', 'Energy_3027', 'Power Quality_3017'])).toEqual([
      'right',
      'left',
      'right',
      'own:Energy',
      'own:Power Quality',
    ]);
  });

  test.each([
    [30, '30s'],
    [60, '1m'],
    [300, '5m'],
  ])('window %i s is labelled %s', (seconds, label) => expect(windowLabel(seconds)).toBe(label));
});
