export const TREND_PALETTE = ['#3b82f6', '#ef4444', '#22c55e', '#f59e0b', '#a855f7', '#ec4899', '#14b8a6', '#f97316'];

/** The number a row's decimal text starts with ("12abc" gives 12), or null ("ON", "—", "Infinity"). */
export function trendNumber(text: string): number | null {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : null;
}
