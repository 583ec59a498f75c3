import { useEffect, useRef, useState } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { useShallow } from 'zustand/react/shallow';
import { useApp } from '../../store/StoreContext';
import { toggleTrend } from './trendActions';
import { TrendChart } from './TrendChart';
import { FOLLOWING, afterRangeChange, markOwnChange, type FollowState } from './follow';
import { TREND_WINDOWS, drawnLines, priceScales, seriesColor, windowLabel } from './trendModel';
import { RecordedPlot } from './RecordedPlot';
import { RecordingPicker } from './RecordingPicker';
import './trend.css';

const AXIS_MARK: Record<string, [mark: string, title: string]> = { right: ['R', 'right axis'], left: ['L', 'left axis'] };

function LegendChip({ name, color, scale }: { name: string; color: string; scale: string }) {
  const store = useDeviceEntry().store;
  const [mark, title] = AXIS_MARK[scale] ?? ['·', 'scaled on its own'];
  return (
    <span className="legend-chip">
      <span className="legend-swatch" style={{ background: color }} />
      <span className="legend-name">{name}</span>
      <span className="legend-axis" title={title} aria-label={title}>
        {mark}
      </span>
      <button type="button" className="legend-remove" aria-label={`Remove ${name} from trend`} onClick={() => toggleTrend(store, name, Date.now())}>
        ×
      </button>
    </span>
  );
}

function OpenRecordingButton({ onOpen }: { onOpen: () => void }) {
  return (
    <button type="button" className="bar-btn" onClick={onOpen}>
      Open recording…
    </button>
  );
}

function Toolbar({ following, onReset, onOpen }: { following: boolean; onReset: () => void; onOpen: () => void }) {
  // Names and colours only, so that a new sample does not redraw the legend.
  const names = useDevice(useShallow((d) => Object.keys(d.trendSeries)));
  const colours = useDevice(useShallow((d) => Object.values(d.trendSeries).map(seriesColor)));
  const trendWindow = useDevice((d) => d.trendWindow);
  const setTrendWindow = useDeviceEntry().store.setTrendWindow;
  const scales = priceScales(names);
  return (
    <div className="trend-toolbar">
      <div className="trend-legend">
        {names.map((name, i) => (
          <LegendChip key={name} name={name} color={colours[i]} scale={scales[i]} />
        ))}
      </div>
      <div className="bar-group">
        <OpenRecordingButton onOpen={onOpen} />
        {!following && (
          <button type="button" className="bar-btn on" aria-label="Reset chart view to follow live data" onClick={onReset}>
            Reset
          </button>
        )}
        {TREND_WINDOWS.map((w) => (
          <button key={w} type="button" className={trendWindow === w ? 'bar-btn on' : 'bar-btn'} aria-pressed={trendWindow === w} onClick={() => setTrendWindow(w)}>
            {windowLabel(w)}
          </button>
        ))}
      </div>
    </div>
  );
}

/**
 * The chart and its follow state live only while the view is shown; the series live in the store
 * and keep collecting samples meanwhile.
 */
function TrendPlot({ onOpen }: { onOpen: () => void }) {
  const series = useDevice((d) => d.trendSeries);
  const trendWindow = useDevice((d) => d.trendWindow);
  const store = useDeviceEntry().store;
  const theme = useApp((s) => s.theme);
  const [following, setFollowing] = useState(true);
  const follow = useRef<FollowState>(FOLLOWING);
  const box = useRef<HTMLDivElement>(null);
  const chart = useRef<TrendChart | null>(null);
  // While the user drags the view, new samples are drawn but do not pull the view back to the live
  // data; whether the drag moved it away is decided when it ends.
  const dragging = useRef(false);

  const draw = (c: TrendChart) => {
    const s = store.getState();
    const lines = drawnLines(s.trendSeries, Date.now(), s.trendWindow);
    c.draw(lines);
    if (lines.length > 0 && follow.current.following && !dragging.current) {
      follow.current = markOwnChange(follow.current);
      c.fit();
    }
  };

  // A theme change builds the chart anew with that theme's colours.
  useEffect(() => {
    const c = new TrendChart(box.current!, theme, (fromLast) => {
      follow.current = afterRangeChange(follow.current, fromLast);
      setFollowing(follow.current.following);
    });
    chart.current = c;
    draw(c);
    return () => {
      chart.current = null;
      c.remove();
    };
  }, [theme]);

  useEffect(() => {
    if (chart.current) draw(chart.current);
  }, [series, trendWindow, following]);

  // Time goes on between samples (taken only when a value changes): the lines reach the present.
  useEffect(() => {
    const timer = setInterval(() => chart.current && draw(chart.current), 1000);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const release = () => {
      if (!dragging.current) return;
      dragging.current = false;
      if (chart.current) draw(chart.current);
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
    return () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
    };
  }, []);

  // Following again redraws, and that draw fits the content as the program's own change.
  const reset = () => {
    follow.current = FOLLOWING;
    setFollowing(true);
  };

  return (
    <>
      <Toolbar following={following} onReset={reset} onOpen={onOpen} />
      <div
        ref={box}
        className="trend-chart"
        role="img"
        aria-label="Trend chart showing live data"
        onPointerDown={() => (dragging.current = true)}
      />
    </>
  );
}

/** The live trend of the polled tags, or a recorded file opened in its place (until "Live"). */
export function TrendView() {
  const empty = useDevice((d) => Object.keys(d.trendSeries).length === 0);
  const recording = useDevice((d) => d.trendRecording);
  const [picking, setPicking] = useState(false);
  const pick = () => setPicking(true);
  return (
    <div className="trend-view">
      {recording !== null ? (
        <RecordedPlot trend={recording} onOpen={pick} />
      ) : empty ? (
        <div className="centre-note trend-empty">
          <span role="status">Click "Add" on a tag row to add it to the trend</span>
          <OpenRecordingButton onOpen={pick} />
        </div>
      ) : (
        <TrendPlot onOpen={pick} />
      )}
      {picking && <RecordingPicker onClose={() => setPicking(false)} />}
    </div>
  );
}
