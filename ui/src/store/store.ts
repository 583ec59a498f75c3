import { createStore, type StoreApi } from 'zustand/vanilla';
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
