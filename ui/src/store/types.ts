import type { ActivityLogEntry, LogDirection } from '../features/log/activityLog';
import type { ReadBlock } from '../features/blocks/readBlock';
import type { DisplayFormat } from '../features/values/formatValue';
import type { Theme } from './theme';
import type { SettersOf } from './setters';
import type { RequestSettings } from '../features/connection/requestSettings';
import type { RecordingStatus } from '../features/recording/recordingStatus';
import type { RecordedTrend } from '../features/trend/recordedTrend';
import type { DevicesSlice } from '../features/devices/deviceFields';

export type Mode = 'master' | 'slave';
export type DragSide = 'left' | 'right' | 'table' | null;
export type MobileTab = 'connect' | 'data' | 'blocks' | 'template' | 'log';
export type BottomTab = 'log' | 'traffic' | 'monitor' | 'trend' | 'device';
export type Transport = 'tcp' | 'rtu';
export type Parity = 'none' | 'even' | 'odd';
export type Endianness = 'big' | 'little' | 'swapped';

export interface TcpFormValues extends RequestSettings {
  host: string;
  port: number;
  unitId: number;
  pollInterval: number;
}

/** A saved connection. Profiles saved before the request settings existed lack them: they load with defaults. */
export interface ConnectionProfile {
  name: string;
  transport: Transport;
  tcp: TcpFormValues;
  rtu: { port: string; baudRate: number; dataBits: number; stopBits: number; parity: Parity; unitId: number } & RequestSettings;
  blocks: ReadBlock[];
  /** How values are decoded and shown; absent in profiles stored before it was saved. */
  view?: ProfileView;
}

export interface ProfileView {
  endianness: Endianness;
  displayFormat: DisplayFormat;
  useOneBased: boolean;
}

export interface EditingTag {
  name: string;
  address: number;
  type: string;
  area: string;
  currentValue: string;
}

export interface BusScanResult {
  unit_id: number;
  value: number;
}

export interface ScanResult {
  ip: string;
  port_open: boolean;
  hostname?: string;
}

export interface TrendPoint {
  t: number;
  v: number;
}

export interface TrendSeries {
  name: string;
  color: string;
  points: TrendPoint[];
}

export interface SimRegisterDef {
  name: string;
  unit: string;
  description: string;
  initial: number;
  min: number;
  max: number;
  drift: number;
  isCounter: boolean;
  counterRate: number;
  /** Where and how the quantity is served; the engine fills in what is absent (templates/README.md). */
  area?: 'holding' | 'input' | 'coil' | 'discrete';
  address?: number;
  type?: string;
  scale?: number;
  wordOrder?: string;
}

/** A device profile: the simulator's input and the interface's device template, key for key. */
export interface SimDeviceProfile {
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  baseAddress: number;
  registers: SimRegisterDef[];
  /** Read Device Identification objects by name, and "extended": {id 128-255: text}. */
  identification?: Record<string, string | Record<string, string>>;
  /** Hex bytes of the answer to Report Server ID. */
  serverId?: string;
}

export interface UpdateOffer {
  version: string;
  body: string;
  downloadAndInstall: () => Promise<void>;
}

export interface ShellFields {
  mode: Mode;
  theme: Theme;
  leftWidth: number;
  rightWidth: number;
  tableHeight: number;
  dragSide: DragSide;
  mobileTab: MobileTab;
  isMobile: boolean;
  bottomTab: BottomTab;
  showInfo: boolean;
  /** The engine stopped answering: the page shows it and waits for it to come back. */
  engineGone: boolean;
}

export interface LogFields {
  log: ActivityLogEntry[];
  /** Lines dropped to keep the newest within the cap, since the log was last cleared. */
  logDropped: number;
}

export interface BlocksFields {
  blocks: ReadBlock[];
  activeBlockTab: number;
  editingTag: EditingTag | null;
  newName: string;
  newAddr: string;
  newQty: string;
  newType: string;
  newArea: string;
  newOrder: string;
  editingBlock: number | null;
  useOneBased: boolean;
  displayFormat: DisplayFormat;
  /** Why the block entry or the last CSV import was refused; null when nothing was. */
  blockProblem: string | null;
}

export interface ConnectionFormFields {
  transport: Transport;
  tcpFormValues: TcpFormValues;
  formKey: number;
  rtuPort: string;
  rtuPortManual: boolean;
  rtuBaud: number;
  rtuDataBits: number;
  rtuStopBits: number;
  rtuParity: Parity;
  rtuUnitId: number;
  rtuTimeout: number;
  rtuRetries: number;
  rtuRequestDelay: number;
  rtuMaxRegisters: number;
  rtuPollInterval: number;
  endianness: Endianness;
}

export interface ProfilesFields {
  connProfiles: ConnectionProfile[];
  /** Serial port names from the engine, shared by every serial form. */
  serialPorts: string[];
}

/** Which saved profile a device's settings come from, and whether they still match it. */
export interface DeviceProfileFields {
  activeConnProfile: string | null;
  profileDirty: boolean;
}

export interface NetworkScanFields {
  scanSubnet: string;
  scanResults: ScanResult[];
  scanning: boolean;
}

export interface BusScanFields {
  busScanning: boolean;
  busScanResults: BusScanResult[];
  showBusScanner: boolean;
  busScanAddr: number;
  busScanArea: 'holding' | 'input' | 'coil' | 'discrete';
  busScanStart: number;
  busScanEnd: number;
  autoDetecting: boolean;
}

export interface TrendFields {
  trendSeries: Record<string, TrendSeries>;
  trendWindow: number;
  /** The recorded file the trend shows in place of the live series; null: the live trend. */
  trendRecording: RecordedTrend | null;
}

export interface RecordingFields {
  /**
   * The master connection's recording as the engine last reported it: running, or how it ended
   * ("failed" stays until dismissed or the next start); null when none ran since the page loaded.
   */
  recording: RecordingStatus | null;
  showRecordDialog: boolean;
}

export interface SlaveFields {
  slaveRunning: boolean;
  slavePort: number;
  slaveRegCount: number;
  slaveUnitId: number;
  /** TCP only: answer every unit id; a serial slave always answers as `slaveUnitId`. */
  slaveAnyUnit: boolean;
  slavePollMs: number;
  slaveRegs: number[];
  slaveTransport: Transport;
  slaveRtuPort: string;
  slaveRtuBaud: number;
  slaveRtuDataBits: number;
  slaveRtuStopBits: number;
  slaveRtuParity: Parity;
  slaveRtuVirtualPort: boolean;
  slaveVirtualPortPath: string;
  slavePage: number;
  /** Requests the slave answered or refused since it started, as its log reported them. */
  slaveRequests: number;
  /** Masters connected to the TCP slave, as the engine counts them. */
  slaveClients: number;
  /** The unit behind the slave's port whose tables, identification and faults the workspace shows; null: the slave's own. */
  slaveUnit: number | null;
}

export interface SimFields {
  activeProfile: SimDeviceProfile | null;
  simValues: number[];
  simRunning: boolean;
  simSpeed: number;
  customTemplates: SimDeviceProfile[];
  showCustomDialog: boolean;
  customName: string;
  customRegs: SimRegisterDef[];
  /** The custom template the dialog edits; null while it makes a new one. */
  editingCustomId: string | null;
  lockedRegs: Set<number>;
}

export interface UpdateFields {
  updateAvailable: UpdateOffer | null;
  updateProgress: string | null;
  /** Why the last installation of the offer failed; null while none did. */
  updateError: string | null;
  /** The application's version, "" until the engine has answered. */
  appVersion: string;
  /** A check asked for from the info panel is under way. */
  checkingUpdate: boolean;
}

/** The master connection's own state: what the last connect, read or write left behind. */
export interface MasterConnFields {
  connected: boolean;
  loading: boolean;
  values: unknown[];
  /** Beside each value of the last poll: why it was not read, or null. */
  readErrors: (string | null)[];
  error: string | null;
  /** Why the last write failed; it stays until the user writes again or dismisses it. */
  writeError: string | null;
  pollCount: number;
  latency: number;
}

/** Where a log line comes from: the slave workspace, one master device, or (absent) the master workspace as a whole. */
export type LogOrigin = 'slave' | { device: string };

export interface LogActions {
  addLog: (direction: LogDirection, message: string, origin?: LogOrigin) => void;
  /** Appends several lines in one store update (a burst of events, the changes of one read-back). */
  addLogs: (lines: ReadonlyArray<{ direction: LogDirection; message: string }>, origin?: LogOrigin) => void;
  clearLog: () => void;
}

export interface ProfileActions {
  /** Saves the device's settings under `name`; the device is then attached to that profile. */
  saveProfileAs: (device: string, name: string) => void;
  saveProfileChanges: (device: string) => void;
  loadProfile: (device: string, name: string) => void;
  deleteProfile: (name: string) => void;
}

export interface SimActions {
  /**
   * Appends the dialog's template to the custom templates (or, when it edits one, puts it in that
   * one's place), stores the list and closes the dialog; returns the template saved.
   */
  saveCustomTemplate: () => SimDeviceProfile | null;
  /** Opens the dialog on a custom template's name and registers. */
  editCustomTemplate: (template: SimDeviceProfile) => void;
  /** Removes a custom template from the list and stores the list. */
  deleteCustomTemplate: (id: string) => void;
}

export type ShellSlice = ShellFields & SettersOf<ShellFields>;
export type LogSlice = LogFields & SettersOf<LogFields> & LogActions;
export type ProfilesSlice = ProfilesFields & SettersOf<ProfilesFields> & ProfileActions;
export type NetworkScanSlice = NetworkScanFields & SettersOf<NetworkScanFields>;
export type SlaveSlice = SlaveFields & SettersOf<SlaveFields>;
export type SimSlice = SimFields & SettersOf<SimFields> & SimActions;
export type UpdateSlice = UpdateFields & SettersOf<UpdateFields>;

export type AppState = ShellSlice &
  LogSlice &
  ProfilesSlice &
  NetworkScanSlice &
  SlaveSlice &
  SimSlice &
  UpdateSlice &
  DevicesSlice;
