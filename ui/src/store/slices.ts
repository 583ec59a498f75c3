import type { StateCreator } from 'zustand';
import { settersFor } from './setters';
import { resolveTheme } from './theme';
import { LOG_CAP, type ActivityLogEntry, type LogDirection } from '../features/log/activityLog';
import { DEFAULT_BLOCKS } from '../features/blocks/readBlock';
import { buildRows } from '../features/values/rows';
import { DEFAULT_REQUEST_SETTINGS, requestSettingsOf } from '../features/connection/requestSettings';
import { trendNumber, TREND_PALETTE } from '../features/values/trendValue';
import {
  buildCustomTemplate,
  CUSTOM_TEMPLATES_KEY,
  FIRST_REGISTER_ROW,
  readStoredTemplates,
} from '../features/templates/customTemplates';
import {
  buildCurrentProfile,
  PROFILES_KEY,
  readStoredProfiles,
} from '../features/connection/profiles';
import type {
  AppState,
  BlocksFields,
  BlocksSlice,
  ConnectionFormFields,
  ConnectionFormSlice,
  LogFields,
  LogSlice,
  MasterConnFields,
  MasterConnSlice,
  ProfilesSlice,
  RecordingSlice,
  ScannerFields,
  ScannerSlice,
  ShellFields,
  ShellSlice,
  SimDeviceProfile,
  SimFields,
  SimSlice,
  SlaveFields,
  SlaveSlice,
  TrendSlice,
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

const entry = (timestamp: number, direction: LogDirection, message: string, workspace?: 'slave'): ActivityLogEntry =>
  workspace ? { timestamp, direction, message, workspace } : { timestamp, direction, message };

export const createLogSlice =
  (env: StoreEnv): Slice<LogSlice> =>
  (set) => {
    const fields: LogFields = { log: [], logDropped: 0 };
    return {
      ...fields,
      ...settersFor(fields, set),
      addLog: (direction, message, workspace) => set((s) => appendCapped(s, [entry(env.now(), direction, message, workspace)])),
      addLogs: (lines, workspace) => {
        if (lines.length === 0) return;
        const timestamp = env.now();
        set((s) => appendCapped(s, lines.map((l) => entry(timestamp, l.direction, l.message, workspace))));
      },
      clearLog: () => set({ log: [], logDropped: 0 }),
    };
  };

export const createBlocksSlice: Slice<BlocksSlice> = (set) => {
  const fields: BlocksFields = {
    blocks: DEFAULT_BLOCKS.map((b) => ({ ...b })),
    activeBlockTab: 0,
    editingTag: null,
    newName: '',
    newAddr: '',
    newQty: '',
    newType: 'uint16',
    newArea: 'holding',
    newOrder: '',
    editingBlock: null,
    useOneBased: false,
    displayFormat: 'dec',
    blockProblem: null,
  };
  return { ...fields, ...settersFor(fields, set) };
};

export const createConnectionFormSlice: Slice<ConnectionFormSlice> = (set) => {
  const fields: ConnectionFormFields = {
    transport: 'tcp',
    tcpFormValues: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, ...DEFAULT_REQUEST_SETTINGS },
    formKey: 0,
    serialPorts: [],
    rtuPort: '',
    rtuPortManual: false,
    rtuBaud: 9600,
    rtuDataBits: 8,
    rtuStopBits: 1,
    rtuParity: 'none',
    rtuUnitId: 1,
    rtuTimeout: DEFAULT_REQUEST_SETTINGS.timeoutMs,
    rtuRetries: DEFAULT_REQUEST_SETTINGS.retries,
    rtuRequestDelay: DEFAULT_REQUEST_SETTINGS.requestDelayMs,
    rtuMaxRegisters: DEFAULT_REQUEST_SETTINGS.maxRegisters,
    rtuPollInterval: 1000,
    endianness: 'big',
  };
  return { ...fields, ...settersFor(fields, set) };
};

export const createProfilesSlice =
  (env: StoreEnv): Slice<ProfilesSlice> =>
  (set, get) => {
    const fields = {
      connProfiles: readStoredProfiles(env.storageGet(PROFILES_KEY)),
      activeConnProfile: null as string | null,
      profileDirty: false,
    };
    const store = (list: ProfilesSlice['connProfiles']) => env.storageSet(PROFILES_KEY, JSON.stringify(list));
    const saveProfileAs = (rawName: string) => {
      const name = rawName.trim();
      if (name === '') return;
      const profile = { ...buildCurrentProfile(get()), name };
      const list = get().connProfiles.filter((p) => p.name !== name).concat(profile);
      store(list);
      set({ connProfiles: list, activeConnProfile: name, profileDirty: false });
    };
    return {
      ...fields,
      ...settersFor(fields, set),
      saveProfileAs,
      saveProfileChanges: () => {
        const name = get().activeConnProfile;
        if (name !== null) saveProfileAs(name);
      },
      loadProfile: (name) => {
        const p = get().connProfiles.find((x) => x.name === name);
        if (!p) return;
        const rtuRequests = requestSettingsOf(p.rtu);
        set((s) => ({
          transport: p.transport,
          tcpFormValues: { host: p.tcp.host, port: p.tcp.port, unitId: p.tcp.unitId, pollInterval: p.tcp.pollInterval, ...requestSettingsOf(p.tcp) },
          rtuTimeout: rtuRequests.timeoutMs,
          rtuRetries: rtuRequests.retries,
          rtuRequestDelay: rtuRequests.requestDelayMs,
          rtuMaxRegisters: rtuRequests.maxRegisters,
          rtuPort: p.rtu.port,
          rtuBaud: p.rtu.baudRate,
          rtuDataBits: p.rtu.dataBits,
          rtuStopBits: p.rtu.stopBits,
          rtuParity: p.rtu.parity,
          rtuUnitId: p.rtu.unitId,
          blocks: p.blocks.map((b) => ({ ...b })),
          ...(p.view ?? {}),
          activeConnProfile: p.name,
          profileDirty: false,
          formKey: s.formKey + 1,
        }));
      },
      deleteProfile: (name) => {
        if (!env.confirm(`Delete the profile "${name}"?`)) return;
        const list = get().connProfiles.filter((p) => p.name !== name);
        store(list);
        if (get().activeConnProfile === name) set({ connProfiles: list, activeConnProfile: null, profileDirty: false });
        else set({ connProfiles: list });
      },
    };
  };

export const createScannerSlice: Slice<ScannerSlice> = (set) => {
  const fields: ScannerFields = {
    busScanning: false,
    busScanResults: [],
    showBusScanner: false,
    busScanAddr: 0,
    busScanArea: 'holding',
    busScanStart: 1,
    busScanEnd: 247,
    autoDetecting: false,
    scanSubnet: '',
    scanResults: [],
    scanning: false,
  };
  return { ...fields, ...settersFor(fields, set) };
};

export const createTrendSlice =
  (env: StoreEnv): Slice<TrendSlice> =>
  (set, get) => {
    const fields = { trendSeries: {} as TrendSlice['trendSeries'], trendWindow: 60, trendRecording: null as TrendSlice['trendRecording'] };
    return {
      ...fields,
      ...settersFor(fields, set),
      toggleTrend: (name) => {
        const { trendSeries } = get();
        if (name in trendSeries) {
          const next = { ...trendSeries };
          delete next[name];
          set({ trendSeries: next });
          return;
        }
        const s = get();
        const row = buildRows(s.blocks, s.values, { format: 'dec', oneBased: s.useOneBased }).find((r) => r.name === name);
        const v = row ? trendNumber(row.value) : null;
        const color = TREND_PALETTE[Object.keys(trendSeries).length % TREND_PALETTE.length];
        set({ trendSeries: { ...trendSeries, [name]: { name, color, points: [{ t: env.now(), v: v ?? 0 }] } } });
      },
    };
  };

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

export const createMasterConnSlice: Slice<MasterConnSlice> = (set) => {
  const fields: MasterConnFields = { connected: false, loading: false, values: [], readErrors: [], error: null, writeError: null, pollCount: 0, latency: 0 };
  return { ...fields, ...settersFor(fields, set) };
};

export const createRecordingSlice: Slice<RecordingSlice> = (set) => {
  const fields = { recording: null as RecordingSlice['recording'], showRecordDialog: false };
  return { ...fields, ...settersFor(fields, set) };
};
