import type { StoreApi } from 'zustand';
import type { AppState } from '../../store/types';
import { THEME_KEY } from './theme';

export interface ThemeEnv {
  storageGet: (key: string) => string | null;
  storageSet: (key: string, value: string) => void;
  applyTheme: (theme: AppState['theme']) => void;
}

/**
 * Applies the theme to the page and stores it, now and after every change, whoever changes it.
 * Returns a function that stops following it.
 */
export function installThemeEffects(store: StoreApi<AppState>, env: ThemeEnv): () => void {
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
