import type { RecordedTrend } from './recordedTrend';

export interface TrendPoint {
  t: number;
  v: number;
}

export interface TrendSeries {
  name: string;
  color: string;
  points: TrendPoint[];
}

export interface TrendFields {
  trendSeries: Record<string, TrendSeries>;
  trendWindow: number;
  /** The recorded file the trend shows in place of the live series; null: the live trend. */
  trendRecording: RecordedTrend | null;
}
