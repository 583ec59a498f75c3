export const NARROW_BELOW = 768;

export function isNarrow(innerWidth: number): boolean {
  return innerWidth < NARROW_BELOW;
}

/** The panel size a splitter drag gives, from the size at the press and the pointer movement since. */
export function clampSplit(side: 'left' | 'right' | 'table', start: number, dx: number, dy: number): number {
  if (side === 'left') return Math.min(400, Math.max(180, start + dx));
  if (side === 'right') return Math.min(400, Math.max(160, start - dx));
  return Math.max(80, start + dy);
}
