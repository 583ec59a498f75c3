import type { KeyboardEvent } from 'react';

/** The tab that an arrow key, Home or End moves to in a row of tabs (arrows wrap round); null for other keys. */
export function tabTarget(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (current + 1) % count;
    case 'ArrowLeft':
      return (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** The row that a navigation key moves to in a list (no wrapping); null for other keys. */
export function rowTarget(key: string, current: number, count: number, pageRows: number): number | null {
  if (count === 0) return null;
  const clamp = (i: number) => Math.max(0, Math.min(count - 1, i));
  switch (key) {
    case 'ArrowDown':
      return clamp(current + 1);
    case 'ArrowUp':
      return clamp(current - 1);
    case 'PageDown':
      return clamp(current + Math.max(1, pageRows));
    case 'PageUp':
      return clamp(current - Math.max(1, pageRows));
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/**
 * Keyboard handler for a `role="tablist"` element whose tabs carry a roving tabIndex (0 on the chosen
 * tab, -1 on the others): the arrows, Home and End choose another tab and move the focus onto it.
 */
export function onTabListKeyDown(e: KeyboardEvent<HTMLElement>, choose: (index: number) => void): void {
  const tabs = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
  const current = tabs.indexOf(e.target as HTMLElement);
  if (current < 0) return;
  const next = tabTarget(e.key, current, tabs.length);
  if (next === null) return;
  e.preventDefault();
  choose(next);
  tabs[next].focus();
}
