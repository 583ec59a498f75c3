import { useEffect, useMemo, useRef } from 'react';
import { useApp } from '../../store/StoreContext';
import { useDeviceEntry } from '../devices/DeviceContext';
import { dateTimeMs } from '../../lib/time';
import { TrendChart } from './TrendChart';
import { recordedLines, type RecordedTrend } from './recordedTrend';

function Legend({ trend, colours }: { trend: RecordedTrend; colours: string[] }) {
  return (
    <div className="trend-legend">
      {trend.series.map((s, i) => (
        <span key={s.name} className="legend-chip">
          <span className="legend-swatch" style={{ background: colours[i] }} />
          <span className="legend-name">{s.unit ? `${s.name} (${s.unit})` : s.name}</span>
        </span>
      ))}
    </div>
  );
}

/** A recorded file in the trend chart: its whole span at once, each series with its extremes per bucket. */
export function RecordedPlot({ trend, onOpen }: { trend: RecordedTrend; onOpen: () => void }) {
  const theme = useApp((s) => s.theme);
  const store = useDeviceEntry().store;
  const box = useRef<HTMLDivElement>(null);
  const lines = useMemo(() => recordedLines(trend), [trend]);
  const colours = lines.filter((l) => !l.bound).map((l) => l.color);

  useEffect(() => {
    const c = new TrendChart(box.current!, theme, () => {});
    c.draw(lines);
    c.showWhole();
    return () => c.remove();
  }, [theme, lines]);

  const span = trend.rows > 0 ? `${dateTimeMs(trend.from).slice(0, 19)} – ${dateTimeMs(trend.to).slice(0, 19)}` : 'no rows';
  return (
    <>
      <div className="trend-toolbar">
        <div className="trend-recording-info">
          <span className="mono">{trend.name}</span>
          <span className="caption">
            {trend.rows.toLocaleString()} rows · {span}
          </span>
        </div>
        <Legend trend={trend} colours={colours} />
        <div className="bar-group">
          <button type="button" className="bar-btn" onClick={onOpen}>
            Open recording…
          </button>
          <button type="button" className="bar-btn on" aria-label="Back to the live trend" onClick={() => store.setTrendRecording(null)}>
            Live
          </button>
        </div>
      </div>
      <div ref={box} className="trend-chart" role="img" aria-label={`Trend chart showing the recording ${trend.name}`} />
    </>
  );
}
