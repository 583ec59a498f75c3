import { ColorType, CrosshairMode, LineStyle, LineType, type DeepPartial, type LineSeriesOptions, type LineWidth, type TimeChartOptions, type UTCTimestamp } from 'lightweight-charts';
import type { Theme } from '../shell/theme';
import { clockTime } from '../../lib/time';

interface ChartColours {
  axisText: string;
  grid: string;
  crosshair: string;
}

const COLOURS: Record<Theme, ChartColours> = {
  dark: { axisText: '#6b7280', grid: 'rgba(255, 255, 255, 0.05)', crosshair: 'rgba(255, 255, 255, 0.08)' },
  light: { axisText: '#9ca3af', grid: 'rgba(0, 0, 0, 0.06)', crosshair: 'rgba(0, 0, 0, 0.08)' },
};

/** The chart's time axis speaks the local clock; the chart itself counts whole UTC seconds. */
const localTime = (time: unknown) => clockTime((time as UTCTimestamp) * 1000);

/** Chart options for a theme; they are fixed when the chart is created. */
export function chartOptions(theme: Theme): DeepPartial<TimeChartOptions> {
  const c = COLOURS[theme];
  const crosshairLine = { color: c.crosshair, width: 1 as LineWidth, style: LineStyle.Dashed };
  return {
    autoSize: true,
    layout: { background: { type: ColorType.Solid, color: 'transparent' }, textColor: c.axisText, attributionLogo: false },
    grid: { vertLines: { color: c.grid }, horzLines: { color: c.grid } },
    crosshair: { mode: CrosshairMode.Normal, vertLine: crosshairLine, horzLine: crosshairLine },
    rightPriceScale: { borderColor: c.grid, scaleMargins: { top: 0.1, bottom: 0.1 } },
    leftPriceScale: { borderColor: c.grid, scaleMargins: { top: 0.1, bottom: 0.1 } },
    timeScale: { borderColor: c.grid, timeVisible: true, secondsVisible: true, rightOffset: 12, barSpacing: 6, tickMarkFormatter: localTime },
    localization: { timeFormatter: localTime },
  };
}

/** A line scaled on its own, without an axis. */
export const OWN_SCALE = { scaleMargins: { top: 0.1, bottom: 0.1 } };

export function lineOptions(name: string, color: string, bound?: boolean): DeepPartial<LineSeriesOptions> {
  if (bound) {
    return { color, lineWidth: 1, lineType: LineType.Simple, title: '', lastValueVisible: false, priceLineVisible: false, crosshairMarkerVisible: false };
  }
  return {
    color,
    // The chart draws fractional widths; its type only lists whole pixels.
    lineWidth: 1.5 as LineWidth,
    lineType: LineType.Curved,
    title: name,
    lastValueVisible: false,
    priceLineVisible: false,
  };
}
