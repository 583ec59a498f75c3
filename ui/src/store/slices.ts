import type { StateCreator } from 'zustand';
import { settersFor } from './setters';
import { resolveTheme } from './theme';
import { LOG_CAP, type ActivityLogEntry, type LogDirection } from '../features/log/activityLog';
import { FIRST_DEVICE, freeDeviceId, freeDeviceName, movedOrder, newDeviceState, type DeviceId, type DeviceState, type DevicesSlice } from '../features/devices/deviceFields';
import {
  buildCustomTemplate,
  CUSTOM_TEMPLATES_KEY,
  FIRST_REGISTER_ROW,
  readStoredTemplates,
} from '../features/templates/customTemplates';
import { buildCurrentProfile, deviceFieldsOfProfile, PROFILES_KEY, readStoredProfiles } from '../features/connection/profiles';
import type {
  AppState,
  LogFields,
  LogOrigin,
  LogSlice,
  NetworkScanFields,
  NetworkScanSlice,
  ProfilesSlice,
  ShellFields,
  ShellSlice,
  SimDeviceProfile,
  SimFields,
  SimSlice,
  SlaveFields,
  SlaveSlice,
  UpdateFields,
  UpdateSlice,
} from './types';

/** What the store reads from its surroundings when it is created. */
export interface StoreEnv {
  storageGet: (key: string) => string | null;
  storageSet: (key: string, value: string) => void;
  prefersLight: boolean;
  innerWidth: number;
  now: () => number;
  /** Asks the user a yes/no question before something is lost. */
  confirm: (question: string) => boolean;
}

type Slice<T> = StateCreator<AppState, [], [], T>;

export const createShellSlice =
  (env: StoreEnv): Slice<ShellSlice> =>
  (set) => {
    const fields: ShellFields = {
      mode: 'master',
      theme: resolveTheme(env.storageGet('brimlet-theme'), env.prefersLight),
      leftWidth: 260,
      rightWidth: 220,
      tableHeight: 300,
      dragSide: null,
      mobileTab: 'connect',
      isMobile: env.innerWidth < 768,
      bottomTab: 'log',
      showInfo: false,
      engineGone: false,
    };
    return { ...fields, ...settersFor(fields, set) };
  };

// One copy of the log per update, however many lines it brings; only the newest LOG_CAP are kept,
// and the dropped ones are counted.
function appendCapped(s: LogFields, added: ActivityLogEntry[]): LogFields {
  if (added.length >= LOG_CAP) return { log: added.slice(added.length - LOG_CAP), logDropped: s.logDropped + s.log.length + added.length - LOG_CAP };
  const keep = Math.min(s.log.length, LOG_CAP - added.length);
  return { log: s.log.slice(s.log.length - keep).concat(added), logDropped: s.logDropped + s.log.length - keep };
}

function entry(timestamp: number, direction: LogDirection, message: string, origin?: LogOrigin): ActivityLogEntry {
  if (origin === undefined) return { timestamp, direction, message };
  return origin === 'slave' ? { timestamp, direction, message, workspace: 'slave' } : { timestamp, direction, message, device: origin.device };
}

export const createLogSlice =
  (env: StoreEnv): Slice<LogSlice> =>
  (set) => {
    const fields: LogFields = { log: [], logDropped: 0 };
    return {
      ...fields,
      ...settersFor(fields, set),
      addLog: (direction, message, origin) => set((s) => appendCapped(s, [entry(env.now(), direction, message, origin)])),
      addLogs: (lines, origin) => {
        if (lines.length === 0) return;
        const timestamp = env.now();
        set((s) => appendCapped(s, lines.map((l) => entry(timestamp, l.direction, l.message, origin))));
      },
      clearLog: () => set({ log: [], logDropped: 0 }),
    };
  };

export const createProfilesSlice =
  (env: StoreEnv): Slice<ProfilesSlice> =>
  (set, get) => {
    const fields = { connProfiles: readStoredProfiles(env.storageGet(PROFILES_KEY)), serialPorts: [] as string[] };
    const store = (list: ProfilesSlice['connProfiles']) => env.storageSet(PROFILES_KEY, JSON.stringify(list));
    const updateDevice = (id: DeviceId, change: (d: DeviceState) => Partial<DeviceState>) =>
      set((s) => (s.devices[id] ? { devices: { ...s.devices, [id]: { ...s.devices[id], ...change(s.devices[id]) } } } : {}));
    const saveProfileAs = (id: DeviceId, rawName: string) => {
      const name = rawName.trim();
      const device = get().devices[id];
      if (name === '' || !device) return;
      const profile = { ...buildCurrentProfile(device), name };
      const list = get().connProfiles.filter((p) => p.name !== name).concat(profile);
      store(list);
      set({ connProfiles: list });
      updateDevice(id, () => ({ activeConnProfile: name, profileDirty: false }));
    };
    return {
      ...fields,
      ...settersFor(fields, set),
      saveProfileAs,
      saveProfileChanges: (id) => {
        const name = get().devices[id]?.activeConnProfile ?? null;
        if (name !== null) saveProfileAs(id, name);
      },
      loadProfile: (id, name) => {
        const p = get().connProfiles.find((x) => x.name === name);
        if (!p) return;
        updateDevice(id, (d) => ({ ...deviceFieldsOfProfile(p), activeConnProfile: p.name, profileDirty: false, formKey: d.formKey + 1 }));
      },
      deleteProfile: (name) => {
        if (!env.confirm(`Delete the profile "${name}"?`)) return;
        const list = get().connProfiles.filter((p) => p.name !== name);
        store(list);
        set((s) => {
          const devices = { ...s.devices };
          for (const [id, d] of Object.entries(devices)) if (d.activeConnProfile === name) devices[id] = { ...d, activeConnProfile: null, profileDirty: false };
          return { connProfiles: list, devices };
        });
      },
    };
  };

export const createNetworkScanSlice: Slice<NetworkScanSlice> = (set) => {
  const fields: NetworkScanFields = { scanSubnet: '', scanResults: [], scanning: false };
  return { ...fields, ...settersFor(fields, set) };
};

export const createDevicesSlice: Slice<DevicesSlice> = (set, get) => ({
  devices: { [FIRST_DEVICE]: newDeviceState('Device 1') },
  deviceOrder: [FIRST_DEVICE],
  activeDevice: FIRST_DEVICE,
  splitDevice: null,
  draggedDevice: null,
  setDraggedDevice: (id) => set({ draggedDevice: id }),
  addDevice: (state) => {
    const s = get();
    const id = freeDeviceId(s.devices);
    const device = { ...newDeviceState(freeDeviceName(s.devices)), ...state };
    set({ devices: { ...s.devices, [id]: device }, deviceOrder: [...s.deviceOrder, id], activeDevice: id });
    return id;
  },
  renameDevice: (id, name) => {
    const trimmed = name.trim();
    const d = get().devices[id];
    if (!d || trimmed === '' || trimmed === d.name) return;
    set((s) => ({ devices: { ...s.devices, [id]: { ...d, name: trimmed } } }));
  },
  closeDevice: (id) => {
    const s = get();
    if (!(id in s.devices) || s.deviceOrder.length <= 1) return;
    const at = s.deviceOrder.indexOf(id);
    const order = s.deviceOrder.filter((d) => d !== id);
    const devices = { ...s.devices };
    delete devices[id];
    let split = s.splitDevice === id ? null : s.splitDevice;
    let active = s.activeDevice;
    if (active === id) active = split ?? order[Math.min(at, order.length - 1)];
    if (split === active) split = null;
    set({ devices, deviceOrder: order, activeDevice: active, splitDevice: split });
  },
  moveDevice: (id, index) => set((s) => ({ deviceOrder: movedOrder(s.deviceOrder, id, index) })),
  showDevice: (id) =>
    set((s) => {
      if (!(id in s.devices)) return {};
      // Choosing the device shown beside the active one swaps the two sides.
      return { activeDevice: id, splitDevice: s.splitDevice === id ? s.activeDevice : s.splitDevice };
    }),
  splitWith: (id) =>
    set((s) => {
      if (id === null || !(id in s.devices)) return { splitDevice: null };
      if (id !== s.activeDevice) return { splitDevice: id };
      // Splitting the active device puts the next tab beside it.
      const other = s.deviceOrder.find((d) => d !== id);
      return { splitDevice: other ?? null };
    }),
});

export const createSlaveSlice: Slice<SlaveSlice> = (set) => {
  const fields: SlaveFields = {
    slaveRunning: false,
    slavePort: 5020,
    slaveRegCount: 100,
    slaveUnitId: 1,
    slaveAnyUnit: true,
    slavePollMs: 500,
    slaveRegs: [],
    slaveTransport: 'tcp',
    slaveRtuPort: '',
    slaveRtuBaud: 9600,
    slaveRtuDataBits: 8,
    slaveRtuStopBits: 1,
    slaveRtuParity: 'none',
    slaveRtuVirtualPort: false,
    slaveVirtualPortPath: '',
    slavePage: 0,
    slaveRequests: 0,
    slaveClients: 0,
    slaveUnit: null,
  };
  return { ...fields, ...settersFor(fields, set) };
};

export const createSimSlice =
  (env: StoreEnv): Slice<SimSlice> =>
  (set, get) => {
    const fields: SimFields = {
      activeProfile: null,
      simValues: [],
      simRunning: false,
      simSpeed: 1000,
      customTemplates: readStoredTemplates(env.storageGet(CUSTOM_TEMPLATES_KEY)),
      showCustomDialog: false,
      customName: '',
      customRegs: [{ ...FIRST_REGISTER_ROW }],
      editingCustomId: null,
      lockedRegs: new Set(),
    };
    const store = (list: SimDeviceProfile[]) => env.storageSet(CUSTOM_TEMPLATES_KEY, JSON.stringify(list));
    return {
      ...fields,
      ...settersFor(fields, set),
      saveCustomTemplate: () => {
        const s = get();
        if (s.customName === '') return null;
        const editing = s.editingCustomId;
        const built = buildCustomTemplate(s.customName, s.customRegs, env.now());
        const template = editing === null ? built : { ...built, id: editing };
        const list = editing === null ? s.customTemplates.concat(template) : s.customTemplates.map((t) => (t.id === editing ? template : t));
        store(list);
        // An edit's rows are that template's: a new template starts from the rows of the last new one.
        const rows = editing === null ? {} : { customRegs: [{ ...FIRST_REGISTER_ROW }] };
        set({ customTemplates: list, showCustomDialog: false, customName: '', editingCustomId: null, ...rows });
        s.addLog('info', `Saved custom template: ${s.customName}`, 'slave');
        return template;
      },
      editCustomTemplate: (template) =>
        set({ showCustomDialog: true, editingCustomId: template.id, customName: template.model, customRegs: template.registers.map((r) => ({ ...r })) }),
      deleteCustomTemplate: (id) => {
        const s = get();
        const gone = s.customTemplates.find((t) => t.id === id);
        if (!gone) return;
        const list = s.customTemplates.filter((t) => t.id !== id);
        store(list);
        set({ customTemplates: list });
        s.addLog('info', `Deleted custom template: ${gone.model}`, 'slave');
      },
    };
  };

export const createUpdateSlice: Slice<UpdateSlice> = (set) => {
  const fields: UpdateFields = { updateAvailable: null, updateProgress: null, updateError: null, appVersion: '', checkingUpdate: false };
  return { ...fields, ...settersFor(fields, set) };
};

