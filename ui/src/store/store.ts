import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import type { AppState } from './types';
import type { StoreEnv } from './slice';
import { createShellSlice } from '../features/shell/shellSlice';
import { createLogSlice } from '../features/log/logSlice';
import { createProfilesSlice } from '../features/connection/profilesSlice';
import { createNetworkScanSlice } from '../features/scanner/networkScanSlice';
import { createSlaveSlice } from '../features/slave/slaveSlice';
import { createSimSlice } from '../features/simulator/simSlice';
import { createUpdateSlice } from '../features/update/updateSlice';
import { createDevicesSlice } from '../features/devices/devicesSlice';

export type AppStore = StoreApi<AppState>;

export function createAppStore(env: StoreEnv): AppStore {
  return createStore<AppState>()((...a) => ({
    ...createShellSlice(env)(...a),
    ...createLogSlice(env)(...a),
    ...createProfilesSlice(env)(...a),
    ...createNetworkScanSlice(...a),
    ...createSlaveSlice(...a),
    ...createSimSlice(env)(...a),
    ...createUpdateSlice(...a),
    ...createDevicesSlice(...a),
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
