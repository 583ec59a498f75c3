import type { AppStore } from '../../store/store';
import type { AppState } from '../../store/types';
import type { ConnectionProfile } from '../connection/connectionTypes';
import { buildCurrentProfile, deviceFieldsOfProfile, isProfile } from '../connection/profiles';
import { FIRST_DEVICE, SETTINGS_FIELDS, freeDeviceId, newDeviceState, type DeviceId, type DeviceState } from './deviceFields';

export const WORKSPACE_KEY = 'brimlet-workspace';

/**
 * The open devices as a file: one saved-profile object per device, in tab order, plus how they were
 * laid out. `brimlet poll` reads the same file (it reads `devices` and ignores `layout`).
 */
export interface WorkspaceFile {
  devices: ConnectionProfile[];
  layout: WorkspaceLayout;
}

export interface WorkspaceLayout {
  /** Each device's key, which is also its engine connection's name: a reload finds its connection again. */
  ids: DeviceId[];
  /** Position of the device on view, and of the one beside it (null: no split view). */
  active: number;
  split: number | null;
  /** The saved profile each device's settings were attached to. */
  attached: (string | null)[];
}

/** The fields a workspace keeps: a change of anything else (a poll, a trend point) writes nothing. */
const KEPT: readonly (keyof DeviceState)[] = ['name', ...SETTINGS_FIELDS, 'activeConnProfile'];

export function workspaceOf(s: Pick<AppState, 'devices' | 'deviceOrder' | 'activeDevice' | 'splitDevice'>): WorkspaceFile {
  const ids = s.deviceOrder.filter((id) => id in s.devices);
  const split = s.splitDevice === null ? -1 : ids.indexOf(s.splitDevice);
  return {
    devices: ids.map((id) => ({ ...buildCurrentProfile(s.devices[id]), name: s.devices[id].name })),
    layout: {
      ids,
      active: Math.max(0, ids.indexOf(s.activeDevice)),
      split: split < 0 ? null : split,
      attached: ids.map((id) => s.devices[id].activeConnProfile),
    },
  };
}

export type ReadWorkspace = { ok: true; workspace: Pick<AppState, 'devices' | 'deviceOrder' | 'activeDevice' | 'splitDevice'> } | { ok: false; error: string };

const validId = (v: unknown): v is string => typeof v === 'string' && v !== '' && v.length <= 64 && !/[\u0000-\u001f\u007f]/.test(v);

/**
 * The devices a workspace file describes, ready for the store; or why the text is not a workspace.
 * A single saved profile is read as a workspace of one device. Every device comes up disconnected.
 */
export function readWorkspace(text: string): ReadWorkspace {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: `Not JSON: ${e instanceof Error ? e.message : String(e)}` };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { ok: false, error: 'Not a workspace: expected a JSON object with "devices"' };
  const file = parsed as { devices?: unknown; layout?: unknown };
  const profiles = file.devices === undefined && isProfile(parsed) ? [parsed] : file.devices;
  if (!Array.isArray(profiles) || profiles.length === 0) return { ok: false, error: 'Not a workspace: "devices" is not a list of profiles' };
  const bad = profiles.findIndex((p) => !isProfile(p));
  if (bad >= 0) return { ok: false, error: `Device ${bad + 1} is not a readable profile` };
  const layout = (typeof file.layout === 'object' && file.layout !== null ? file.layout : {}) as Partial<Record<keyof WorkspaceLayout, unknown>>;
  const ids = Array.isArray(layout.ids) ? layout.ids : [];
  const attached = Array.isArray(layout.attached) ? layout.attached : [];

  const devices: Record<DeviceId, DeviceState> = {};
  const order: DeviceId[] = [];
  (profiles as ConnectionProfile[]).forEach((p, i) => {
    const wanted = ids[i];
    const id = validId(wanted) && !(wanted in devices) ? wanted : i === 0 && !(FIRST_DEVICE in devices) ? FIRST_DEVICE : freeDeviceId(devices);
    const profileName = attached[i];
    devices[id] = {
      ...newDeviceState(p.name),
      ...deviceFieldsOfProfile(p),
      activeConnProfile: typeof profileName === 'string' ? profileName : null,
    };
    order.push(id);
  });
  const at = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 && v < order.length ? order[v] : null);
  const active = at(layout.active) ?? order[0];
  const split = at(layout.split);
  return { ok: true, workspace: { devices, deviceOrder: order, activeDevice: active, splitDevice: split === active ? null : split } };
}

/** Opens the devices of the stored workspace, if one was stored and can be read. */
export function restoreWorkspace(store: AppStore, storageGet: (key: string) => string | null): void {
  const text = storageGet(WORKSPACE_KEY);
  if (text === null) return;
  const read = readWorkspace(text);
  if (read.ok) store.setState(read.workspace);
  else console.warn(`stored workspace not restored: ${read.error}`);
}

function keptChanged(s: AppState, prev: AppState): boolean {
  if (s.deviceOrder !== prev.deviceOrder || s.activeDevice !== prev.activeDevice || s.splitDevice !== prev.splitDevice) return true;
  if (s.devices === prev.devices) return false;
  for (const id of s.deviceOrder) {
    const d = s.devices[id];
    const before = prev.devices[id];
    if (d === before) continue;
    if (before === undefined || KEPT.some((k) => d[k] !== before[k])) return true;
  }
  return false;
}

/**
 * Stores the workspace whenever the open devices or their settings change (`stored`: the text stored
 * now, which is not written again). Returns the removal.
 */
export function installWorkspacePersistence(store: AppStore, storageSet: (key: string, value: string) => void, stored: string | null = null): () => void {
  let written = stored ?? '';
  const write = (s: AppState) => {
    const text = JSON.stringify(workspaceOf(s));
    if (text === written) return;
    written = text;
    storageSet(WORKSPACE_KEY, text);
  };
  write(store.getState());
  return store.subscribe((s, prev) => {
    if (keptChanged(s, prev)) write(s);
  });
}

/**
 * Replaces the open devices by those of a workspace file. The devices open now are disconnected by
 * the registry when they go. Returns why the file was not opened, or null.
 */
export function openWorkspace(store: AppStore, text: string): string | null {
  const read = readWorkspace(text);
  if (!read.ok) return read.error;
  // Keys of devices open now are not reused: a new device never inherits an old one's connection.
  const taken: Record<string, unknown> = { ...store.getState().devices };
  const renamed: Record<DeviceId, DeviceState> = {};
  const map = new Map<DeviceId, DeviceId>();
  for (const id of read.workspace.deviceOrder) {
    const fresh = id in taken ? freeDeviceId(taken) : id;
    taken[fresh] = true;
    map.set(id, fresh);
    renamed[fresh] = read.workspace.devices[id];
  }
  const split = read.workspace.splitDevice;
  store.setState({
    devices: renamed,
    deviceOrder: read.workspace.deviceOrder.map((id) => map.get(id)!),
    activeDevice: map.get(read.workspace.activeDevice)!,
    splitDevice: split === null ? null : map.get(split)!,
  });
  return null;
}
