import { createChart, LineSeries, type IChartApi, type ISeriesApi, type LogicalRange, type UTCTimestamp } from 'lightweight-charts';
import type { Theme } from '../shell/theme';
import { OWN_SCALE, chartOptions, lineOptions } from './chartOptions';
import { planRedraw } from './redraw';
import type { ChartPoint, DrawnLine } from './trendModel';

// A point without a value is whitespace, which the chart spaces but draws its line across: the
// segment leaving the last point before a gap takes that point's colour, so it is made transparent.
const toChart = (p: ChartPoint) => {
  const time = p.time as UTCTimestamp;
  if (p.value === null) return { time };
  return p.gapAfter ? { time, value: p.value, color: 'transparent' } : { time, value: p.value };
};

/**
 * The chart widget of the Trend view: draws lines as `planRedraw` says, fits the content on request
 * and reports, whenever the visible range changes, where the view's right edge lies in point slots
 * after the last point (negative: the view shows the past).
 */
export class TrendChart {
  private readonly chart: IChartApi;
  private lines: ISeriesApi<'Line'>[] = [];
  private drawn: DrawnLine[] | null = null;
  private readonly onRange: (range: LogicalRange | null) => void;

  constructor(
    private readonly container: HTMLElement,
    theme: Theme,
    onRightEdge: (fromLast: number | null) => void,
  ) {
    this.chart = createChart(container, chartOptions(theme));
    this.onRange = (range) => onRightEdge(range ? this.chart.timeScale().scrollPosition() : null);
    this.chart.timeScale().subscribeVisibleLogicalRangeChange(this.onRange);
  }

  /** Brings the chart to `next`; returns whether anything drawn changed. */
  draw(next: DrawnLine[]): boolean {
    const plan = planRedraw(this.drawn, next);
    if (plan.kind === 'rebuild' && plan.linesChanged) {
      for (const line of this.lines) this.chart.removeSeries(line);
      this.lines = next.map((l) => this.chart.addSeries(LineSeries, { ...lineOptions(l.name, l.color, l.bound), priceScaleId: l.scale }));
      this.chart.applyOptions({ leftPriceScale: { visible: next.some((l) => l.scale === 'left') } });
      for (const l of next) if (l.scale.startsWith('own:')) this.chart.priceScale(l.scale).applyOptions(OWN_SCALE);
    }
    if (plan.kind === 'rebuild') next.forEach((l, i) => this.lines[i].setData(l.data.map(toChart)));
    if (plan.kind === 'append') for (const u of plan.updates) for (const p of u.points) this.lines[u.line].update(toChart(p));
    this.drawn = next;
    this.publishCounts();
    return plan.kind !== 'keep';
  }

  fit(): void {
    this.chart.timeScale().fitContent();
  }

  /** A finished record: the whole of it, without the room the live view keeps for coming points. */
  showWhole(): void {
    this.chart.timeScale().applyOptions({ rightOffset: 0 });
    this.fit();
  }

  remove(): void {
    this.chart.timeScale().unsubscribeVisibleLogicalRangeChange(this.onRange);
    this.chart.remove();
  }

  /** How many points (and gaps) each line holds, for whoever inspects the page. */
  private publishCounts(): void {
    this.container.dataset.points = this.lines.map((l) => l.data().length).join(' ');
    this.container.dataset.gaps = (this.drawn ?? []).map((l) => l.data.filter((p) => p.gapAfter).length).join(' ');
  }
}
