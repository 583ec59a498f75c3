import type { StoreApi } from 'zustand';
import type { DeviceState } from '../devices/deviceFields';
import { buildRows } from '../values/rows';
import { collectSamples } from './trendModel';

/** Names and decimal value texts of all rows of all blocks, in one flat list: name, value, ... */
function rowTexts(s: DeviceState): string[] {
  const out: string[] = [];
  for (const r of buildRows(s.blocks, s.values, { format: 'dec', oneBased: false })) out.push(r.name, r.value);
  return out;
}

function sameTexts(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Samples the trended tags whenever what the values table shows changes (names and decimal value
 * texts of all rows, all blocks), and whenever the window changes. Runs whether or not the chart is
 * on screen. The rows are only built while a series exists; when the first series appears the
 * current rows become the reference, since adding a series already took its first point.
 */
export function installTrendSampling(store: StoreApi<DeviceState>, now: () => number): () => void {
  let last: string[] | null = null;
  return store.subscribe((s, prev) => {
    if (Object.keys(s.trendSeries).length === 0) {
      last = null;
      return;
    }
    const rowsMayDiffer = s.blocks !== prev.blocks || s.values !== prev.values;
    const windowChanged = s.trendWindow !== prev.trendWindow;
    if (last !== null && !rowsMayDiffer && !windowChanged) return;
    const texts = last === null || rowsMayDiffer ? rowTexts(s) : last;
    const rowsChanged = last !== null && !sameTexts(texts, last);
    last = texts;
    if (!rowsChanged && !windowChanged) return;
    const rows = [];
    for (let i = 0; i < texts.length; i += 2) rows.push({ name: texts[i], value: texts[i + 1] });
    const next = collectSamples(s.trendSeries, rows, now(), s.trendWindow);
    if (next) store.setState({ trendSeries: next });
  });
}
