import { useEffect, useRef, type FocusEvent } from 'react';

/**
 * Keeps the keyboard focus inside a form whose controls are disabled or replaced when its state
 * changes (a connection opens, closes or is under way): when the control that had the focus is gone
 * or disabled and the focus fell to the page body, it moves to `target`. Spread `handlers` on the
 * form.
 */
export function useKeepFocus<T extends HTMLElement>(deps: readonly unknown[]) {
  const target = useRef<T>(null);
  const last = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const was = last.current;
    if (was === null) return;
    const gone = !was.isConnected || (was as HTMLButtonElement).disabled;
    if (!gone) return;
    // The browser moves the focus off a disabled control only at its next rendering step.
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== was) return;
    target.current?.focus();
  }, deps);
  const handlers = {
    onFocus: (e: FocusEvent<HTMLElement>) => {
      last.current = e.target;
    },
    onBlur: (e: FocusEvent<HTMLElement>) => {
      // Moving on to something outside: nothing to keep.
      if (e.relatedTarget !== null && !e.currentTarget.contains(e.relatedTarget as Node)) last.current = null;
    },
  };
  return { target, handlers };
}
