import { createAppStore } from './store';
import { installStoreEffects } from './effects';

/** A store with its effects over an in-memory storage, as the page builds it at start. */
export function makeTestStore(stored: Record<string, string> = {}, opts: { prefersLight?: boolean; innerWidth?: number; confirm?: (question: string) => boolean } = {}) {
  const storage = { ...stored };
  const writes: [string, string][] = [];
  // Every reading advances the clock by 1 ms; tests may move it with `clock.t = ...`.
  const clock = { t: 1_000 };
  const now = () => clock.t++;
  const env = {
    storageGet: (k: string) => storage[k] ?? null,
    storageSet: (k: string, v: string) => {
      storage[k] = v;
      writes.push([k, v]);
    },
  };
  const store = createAppStore({ ...env, prefersLight: opts.prefersLight ?? false, innerWidth: opts.innerWidth ?? 1280, now, confirm: opts.confirm ?? (() => true) });
  const applied: string[] = [];
  installStoreEffects(store, { ...env, now, applyTheme: (t) => applied.push(t) });
  return { store, storage, writes, applied, clock };
}

/** The activity log as "direction message" lines. */
export function logLines(store: ReturnType<typeof makeTestStore>['store']): string[] {
  return store.getState().log.map((e) => `${e.direction} ${e.message}`);
}
