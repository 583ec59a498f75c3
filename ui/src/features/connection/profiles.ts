import { isBlockQuantity, type ReadBlock } from '../blocks/readBlock';
import type { BlocksFields } from '../blocks/blockFields';
import type { ConnectionFormFields, ConnectionProfile, DeviceProfileFields, ProfileView } from './connectionTypes';
import type { DeviceState } from '../devices/deviceFields';
import { requestSettingsOf } from './requestSettings';

export const PROFILES_KEY = 'brimlet-conn-profiles';

type Shape = Record<string, (v: unknown) => boolean>;

const isText = (v: unknown) => typeof v === 'string';
const isNumber = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
const hasShape = (shape: Shape) => (v: unknown) =>
  typeof v === 'object' && v !== null && Object.entries(shape).every(([key, ok]) => ok((v as Record<string, unknown>)[key]));

const isBlock = hasShape({ name: isText, address: isNumber, quantity: (v) => isNumber(v) && isBlockQuantity(v as number), type: isText, area: isText });

// Settings added after profiles were first stored: absent in old profiles, a number when present.
const isSetting = (v: unknown) => v === undefined || isNumber(v);
const REQUEST_SETTINGS_SHAPE: Shape = { timeoutMs: isSetting, retries: isSetting, requestDelayMs: isSetting, maxRegisters: isSetting };

const isProfile = hasShape({
  name: (v) => isText(v) && v !== '',
  transport: (v) => v === 'tcp' || v === 'rtu',
  tcp: hasShape({ host: isText, port: isNumber, unitId: isNumber, pollInterval: isNumber, ...REQUEST_SETTINGS_SHAPE }),
  rtu: hasShape({
    port: isText,
    baudRate: isNumber,
    dataBits: isNumber,
    stopBits: isNumber,
    parity: (v) => v === 'none' || v === 'even' || v === 'odd',
    unitId: isNumber,
    ...REQUEST_SETTINGS_SHAPE,
  }),
  blocks: (v) => Array.isArray(v) && v.every(isBlock),
  view: (v) =>
    v === undefined ||
    hasShape({
      endianness: (e) => e === 'big' || e === 'little' || e === 'swapped' || e === 'reversed',
      displayFormat: (f) => f === 'dec' || f === 'hex' || f === 'bin',
      useOneBased: (b) => typeof b === 'boolean',
    })(v),
}) as (v: unknown) => v is ConnectionProfile;

/**
 * The stored profile list. Text that is not a JSON list gives an empty list; an element that is not a
 * whole profile (null, a bad field, a name already read) is skipped and the others are kept.
 */
export { isProfile };

export function readStoredProfiles(text: string | null): ConnectionProfile[] {
  if (text === null) return [];
  let list: unknown;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const profiles: ConnectionProfile[] = [];
  for (const p of list) if (isProfile(p) && !profiles.some((q) => q.name === p.name)) profiles.push(p);
  if (profiles.length < list.length) console.warn(`${list.length - profiles.length} stored connection profiles skipped (unreadable or a name taken)`);
  return profiles;
}

type SettingsSource = Pick<
  ConnectionFormFields,
  | 'transport'
  | 'tcpFormValues'
  | 'rtuPort'
  | 'rtuBaud'
  | 'rtuDataBits'
  | 'rtuStopBits'
  | 'rtuParity'
  | 'rtuUnitId'
  | 'rtuTimeout'
  | 'rtuRetries'
  | 'rtuRequestDelay'
  | 'rtuMaxRegisters'
  | 'endianness'
> &
  Pick<BlocksFields, 'displayFormat' | 'useOneBased'> & { blocks: ReadBlock[] };

/** The RTU form's request settings. */
export function rtuRequestSettings(s: Pick<ConnectionFormFields, 'rtuTimeout' | 'rtuRetries' | 'rtuRequestDelay' | 'rtuMaxRegisters'>) {
  return requestSettingsOf({ timeoutMs: s.rtuTimeout, retries: s.rtuRetries, requestDelayMs: s.rtuRequestDelay, maxRegisters: s.rtuMaxRegisters });
}

/** The current settings as an unnamed profile. */
export function buildCurrentProfile(s: SettingsSource): ConnectionProfile {
  const t = s.tcpFormValues as Partial<ConnectionFormFields['tcpFormValues']>;
  return {
    name: '',
    transport: s.transport,
    tcp: {
      host: String(t.host ?? '127.0.0.1'),
      port: Number(t.port ?? 502),
      unitId: t.unitId ?? 1,
      pollInterval: t.pollInterval ?? 1000,
      ...requestSettingsOf(t),
    },
    rtu: {
      port: s.rtuPort,
      baudRate: s.rtuBaud,
      dataBits: s.rtuDataBits,
      stopBits: s.rtuStopBits,
      parity: s.rtuParity,
      unitId: s.rtuUnitId,
      ...rtuRequestSettings(s),
    },
    blocks: s.blocks,
    view: { endianness: s.endianness, displayFormat: s.displayFormat, useOneBased: s.useOneBased },
  };
}

// Profiles read from storage may carry their keys in any order; comparison uses one fixed order.
function canonicalView(v: ProfileView): string {
  return JSON.stringify([v.endianness, v.displayFormat, v.useOneBased]);
}

function canonical(p: ConnectionProfile): string {
  const tcp = p.tcp ?? ({} as ConnectionProfile['tcp']);
  const rtu = p.rtu ?? ({} as ConnectionProfile['rtu']);
  return JSON.stringify([
    { host: tcp.host, port: tcp.port, unitId: tcp.unitId, pollInterval: tcp.pollInterval, ...requestSettingsOf(tcp) },
    requestSettingsOf(rtu),
    {
      port: rtu.port,
      baudRate: rtu.baudRate,
      dataBits: rtu.dataBits,
      stopBits: rtu.stopBits,
      parity: rtu.parity,
      unitId: rtu.unitId,
    },
    (p.blocks ?? []).map((b) => ({ name: b.name, address: b.address, quantity: b.quantity, type: b.type, area: b.area })),
  ]);
}

/** Whether `current` is what `saved` holds; a profile saved without view settings does not hold them. */
export function profileMatches(saved: ConnectionProfile, current: ConnectionProfile): boolean {
  if (saved.transport !== current.transport || canonical(saved) !== canonical(current)) return false;
  return saved.view === undefined || current.view === undefined || canonicalView(saved.view) === canonicalView(current.view);
}

export function computeProfileDirty(s: SettingsSource & DeviceProfileFields & { connProfiles: readonly ConnectionProfile[] }): boolean {
  if (s.activeConnProfile === null) return false;
  const saved = s.connProfiles.find((p) => p.name === s.activeConnProfile);
  if (!saved) return false;
  return !profileMatches(saved, buildCurrentProfile(s));
}

/** A name the save control accepts: non-empty once trimmed and not already taken. */
export function canSaveProfileName(name: string, profiles: readonly ConnectionProfile[]): boolean {
  const n = name.trim();
  return n !== '' && !profiles.some((p) => p.name === n);
}

/** The device settings a profile holds (connection, blocks, view), ready to go into a device's state. */
export function deviceFieldsOfProfile(p: ConnectionProfile): Partial<DeviceState> {
  const rtuRequests = requestSettingsOf(p.rtu);
  return {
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
  };
}
