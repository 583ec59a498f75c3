import { createAppStore } from './store';
import { installThemeEffects } from '../features/shell/themeEffects';
import { deviceStore } from '../features/devices/deviceStore';
import { installDeviceEffects } from '../features/devices/deviceEffects';
import { allLogLines } from '../features/log/logSlice';
import type { ActivityLogEntry } from '../features/log/activityLog';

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
  installThemeEffects(store, { ...env, applyTheme: (t) => applied.push(t) });
  // The first device, with the rules the page's device registry installs for each device.
  const device = deviceStore(store, store.getState().activeDevice);
  installDeviceEffects(device, now);
  return { store, device, storage, writes, applied, clock };
}

type TestStores = ReturnType<typeof makeTestStore>;

/** A device's log lines, or with the app store the lines of every log in the order they came. */
export function logEntries(store: TestStores['store'] | TestStores['device']): ActivityLogEntry[] {
  if ('app' in store) return store.app.getState().deviceLogs[store.id]?.lines ?? [];
  const s = store.getState();
  return allLogLines(s.slaveLog, s.deviceLogs).lines;
}

/** The activity log as "direction message" lines, as `logEntries` picks them. */
export function logLines(store: TestStores['store'] | TestStores['device']): string[] {
  return logEntries(store).map((e) => `${e.direction} ${e.message}`);
}

/**
 * The first device's state together with its setters and the profile actions on it, read afresh at
 * each call: what a panel of that device sees and calls.
 */
export function deviceView(t: Pick<ReturnType<typeof makeTestStore>, 'store' | 'device'>) {
  const { store: app, device } = t;
  return () => ({
    ...device,
    ...device.getState(),
    connProfiles: app.getState().connProfiles,
    saveProfileAs: (name: string) => app.getState().saveProfileAs(device.id, name),
    saveProfileChanges: () => app.getState().saveProfileChanges(device.id),
    loadProfile: (name: string) => app.getState().loadProfile(device.id, name),
    deleteProfile: (name: string) => app.getState().deleteProfile(name),
  });
}
