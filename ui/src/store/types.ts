import type { ShellSlice } from '../features/shell/shellSlice';
import type { LogSlice } from '../features/log/logSlice';
import type { ProfilesSlice } from '../features/connection/profilesSlice';
import type { NetworkScanSlice } from '../features/scanner/networkScanSlice';
import type { SlaveSlice } from '../features/slave/slaveSlice';
import type { SimSlice } from '../features/simulator/simSlice';
import type { UpdateSlice } from '../features/update/updateSlice';
import type { DevicesSlice } from '../features/devices/deviceFields';

/** The whole interface's state: one slice per feature. */
export type AppState = ShellSlice & LogSlice & ProfilesSlice & NetworkScanSlice & SlaveSlice & SimSlice & UpdateSlice & DevicesSlice;
