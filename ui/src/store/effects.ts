import type { StoreApi } from 'zustand';
import type { AppState } from './types';
import { THEME_KEY } from './theme';

export interface EffectEnv {
  storageGet: (key: string) => string | null;
  storageSet: (key: string, value: string) => void;
  applyTheme: (theme: AppState['theme']) => void;
  /** The clock trend samples are stamped with (the wall clock when absent). */
  now?: () => number;
}

/**
 * Rules that follow from other fields: they run after every change, so every writer of those fields
 * gets them without having to remember them. Returns a function that removes them.
 */
export function installStoreEffects(store: StoreApi<AppState>, env: EffectEnv): () => void {
  const persistTheme = (theme: AppState['theme']) => {
    env.applyTheme(theme);
    if (env.storageGet(THEME_KEY) !== theme) env.storageSet(THEME_KEY, theme);
  };
  persistTheme(store.getState().theme);

  const stopRules = store.subscribe((s, prev) => {
    if (s.theme !== prev.theme) persistTheme(s.theme);
  });
  return stopRules;
}
