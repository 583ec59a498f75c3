import type { StoreApi } from 'zustand';
import type { AppState } from './types';

export type Teardown = () => void;

/**
 * Runs `setup` now and again whenever one of the values `pick` returns changes, each time after the
 * teardown the previous run returned. For work that outlives the panels (timers, event relays): it
 * follows the store, so no component's mounting decides when it starts or how many copies run.
 * Returns a function that tears down and stops following.
 */
export function followStore(
  store: StoreApi<AppState>,
  pick: (s: AppState) => readonly unknown[],
  setup: (s: AppState) => Teardown | void,
): Teardown {
  let picked = pick(store.getState());
  let teardown = setup(store.getState()) ?? null;
  const unsubscribe = store.subscribe((s) => {
    const next = pick(s);
    if (next.length === picked.length && next.every((v, i) => Object.is(v, picked[i]))) return;
    picked = next;
    teardown?.();
    teardown = setup(s) ?? null;
  });
  return () => {
    unsubscribe();
    teardown?.();
    teardown = null;
  };
}
