import './trend.css';

/** The notice the chart library's licence asks for, shown in the application-info panel. */
export function ChartAttribution() {
  return (
    <p className="chart-attribution">
      Trend chart: TradingView Lightweight Charts™, Copyright (c) 2025 TradingView, Inc.{' '}
      <a href="https://www.tradingview.com/" target="_blank" rel="noreferrer">
        https://www.tradingview.com/
      </a>
    </p>
  );
}
