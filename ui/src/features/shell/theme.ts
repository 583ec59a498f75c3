export type Theme = 'dark' | 'light';

export const THEME_KEY = 'brimlet-theme';

export function resolveTheme(stored: string | null | undefined, prefersLight: boolean): Theme {
  if (stored === 'light' || stored === 'dark') return stored;
  return prefersLight ? 'light' : 'dark';
}

export function systemPrefersLight(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: light)').matches;
}
