import type { BlocksFields } from '../blocks/blockFields';
import type { BusScanFields } from '../scanner/scanFields';
import type { ConnectionFormFields, DeviceProfileFields } from '../connection/connectionTypes';
import type { MasterConnFields } from '../master/masterFields';
import type { RecordingFields } from '../recording/recordingStatus';
import type { TrendFields } from '../trend/trendFields';
import type { SettersOf } from '../../store/setters';
import { DEFAULT_BLOCKS } from '../blocks/readBlock';
import { DEFAULT_REQUEST_SETTINGS } from '../connection/requestSettings';

/** A device's key; it is also the name of its master connection in the engine. */
export type DeviceId = string;

/** The first device uses the engine's default connection, the one a page without tabs used. */
export const FIRST_DEVICE: DeviceId = 'default';

/** Everything the master workspace shows about one device. */
export type DeviceState = { name: string } & BlocksFields &
  ConnectionFormFields &
  MasterConnFields &
  TrendFields &
  RecordingFields &
  DeviceProfileFields &
  BusScanFields;

/** A device's settings: what a saved profile holds and a workspace keeps, beside the device's name. */
export const SETTINGS_FIELDS: readonly (keyof DeviceState)[] = [
  'transport',
  'tcpFormValues',
  'rtuPort',
  'rtuBaud',
  'rtuDataBits',
  'rtuStopBits',
  'rtuParity',
  'rtuUnitId',
  'rtuTimeout',
  'rtuRetries',
  'rtuRequestDelay',
  'rtuMaxRegisters',
  'blocks',
  'endianness',
  'displayFormat',
  'useOneBased',
];

export function newDeviceState(name: string): DeviceState {
  return {
    name,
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
    transport: 'tcp',
    tcpFormValues: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, ...DEFAULT_REQUEST_SETTINGS },
    formKey: 0,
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
    connected: false,
    loading: false,
    values: [],
    readErrors: [],
    error: null,
    writeError: null,
    pollCount: 0,
    latency: 0,
    trendSeries: {},
    trendWindow: 60,
    trendRecording: null,
    recording: null,
    showRecordDialog: false,
    activeConnProfile: null,
    profileDirty: false,
    busScanning: false,
    busScanResults: [],
    showBusScanner: false,
    busScanAddr: 0,
    busScanArea: 'holding',
    busScanStart: 1,
    busScanEnd: 247,
    autoDetecting: false,
  };
}

export type DeviceSetters = SettersOf<Omit<DeviceState, 'name'>>;

export interface DevicesFields {
  /** Every open device by key; the master workspace shows one tab per device. */
  devices: Record<DeviceId, DeviceState>;
  /** The tabs' order. */
  deviceOrder: DeviceId[];
  /** The device on view (the left one in a split view). */
  activeDevice: DeviceId;
  /** The device shown beside the active one; null: one device on view. */
  splitDevice: DeviceId | null;
  /** The device whose tab is being dragged; null when none is. */
  draggedDevice: DeviceId | null;
}

export interface DevicesActions {
  /** Opens a new device with default settings (or `state`) in a tab after the others and shows it. */
  addDevice: (state?: Partial<DeviceState>) => DeviceId;
  renameDevice: (id: DeviceId, name: string) => void;
  /** Removes a device's tab and state; the last device stays. */
  closeDevice: (id: DeviceId) => void;
  /** Moves a device's tab to `index` of the order. */
  moveDevice: (id: DeviceId, index: number) => void;
  showDevice: (id: DeviceId) => void;
  /** Shows `id` beside the active device, or one device again with null. */
  splitWith: (id: DeviceId | null) => void;
  /** Shows the next device beside the active one, or one device again. */
  toggleSplit: () => void;
  setDraggedDevice: (id: DeviceId | null) => void;
}

export type DevicesSlice = DevicesFields & DevicesActions;

/** A key no open device has: "device-2", "device-3", ... */
export function freeDeviceId(taken: Record<DeviceId, unknown>): DeviceId {
  for (let n = 2; ; n++) if (!(`device-${n}` in taken)) return `device-${n}`;
}

/** "Device 2", "Device 3", ...: the first such name no open device has. */
export function freeDeviceName(devices: Record<DeviceId, DeviceState>): string {
  const names = new Set(Object.values(devices).map((d) => d.name));
  for (let n = 1; ; n++) if (!names.has(`Device ${n}`)) return `Device ${n}`;
}

/** The order after moving `id` to `index` (clamped). */
export function movedOrder(order: readonly DeviceId[], id: DeviceId, index: number): DeviceId[] {
  const from = order.indexOf(id);
  if (from < 0) return [...order];
  const next = order.filter((d) => d !== id);
  next.splice(Math.max(0, Math.min(index, next.length)), 0, id);
  return next;
}
