import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import type { AppState } from './types';
import {
  createBlocksSlice,
  createConnectionFormSlice,
  createLogSlice,
  createMasterConnSlice,
  createProfilesSlice,
  createRecordingSlice,
  createScannerSlice,
  createShellSlice,
  createSimSlice,
  createSlaveSlice,
  createTrendSlice,
  createUpdateSlice,
  type StoreEnv,
} from './slices';

export type AppStore = StoreApi<AppState>;

export function createAppStore(env: StoreEnv): AppStore {
  return createStore<AppState>()((...a) => ({
    ...createShellSlice(env)(...a),
    ...createLogSlice(env)(...a),
    ...createBlocksSlice(...a),
    ...createConnectionFormSlice(...a),
    ...createProfilesSlice(env)(...a),
    ...createScannerSlice(...a),
    ...createTrendSlice(env)(...a),
    ...createSlaveSlice(...a),
    ...createSimSlice(env)(...a),
    ...createUpdateSlice(...a),
    ...createMasterConnSlice(...a),
    ...createRecordingSlice(...a),
  }));
}

let appStore: AppStore | null = null;

export function installAppStore(store: AppStore): void {
  appStore = store;
}

export function getAppStore(): AppStore {
  if (!appStore) throw new Error('store not installed');
  return appStore;
}

/** Reads one piece of the store; the component re-renders only when that piece changes. */
export function useApp<T>(selector: (s: AppState) => T): T {
  return useStore(getAppStore(), selector);
}

export const app = {
  get: () => getAppStore().getState(),
  set: (partial: Partial<AppState>) => getAppStore().setState(partial),
};
