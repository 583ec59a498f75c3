import type { StoreApi } from 'zustand';
import type { DeviceState } from '../devices/deviceFields';
import { buildRows } from '../values/rows';
import { trendNumber, TREND_PALETTE } from '../values/trendValue';

/** Adds the row `name` to the device's trend with its current value as the first point, or removes it. */
export function toggleTrend(store: StoreApi<DeviceState>, name: string, now: number): void {
  const s = store.getState();
  if (name in s.trendSeries) {
    const next = { ...s.trendSeries };
    delete next[name];
    store.setState({ trendSeries: next });
    return;
  }
  const row = buildRows(s.blocks, s.values, { format: 'dec', oneBased: s.useOneBased }).find((r) => r.name === name);
  const v = row ? trendNumber(row.value) : null;
  const color = TREND_PALETTE[Object.keys(s.trendSeries).length % TREND_PALETTE.length];
  store.setState({ trendSeries: { ...s.trendSeries, [name]: { name, color, points: [{ t: now, v: v ?? 0 }] } } });
}
