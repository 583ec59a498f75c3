import type { ReadBlock } from '../blocks/readBlock';
import type { ConnectionFormFields, ConnectionProfile, ProfilesFields } from '../../store/types';

export const PROFILES_KEY = 'brimlet-conn-profiles';

export function readStoredProfiles(text: string | null): ConnectionProfile[] {
  if (text === null) return [];
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

type SettingsSource = Pick<
  ConnectionFormFields,
  'transport' | 'tcpFormValues' | 'rtuPort' | 'rtuBaud' | 'rtuDataBits' | 'rtuStopBits' | 'rtuParity' | 'rtuUnitId'
> & { blocks: ReadBlock[] };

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
    },
    rtu: {
      port: s.rtuPort,
      baudRate: s.rtuBaud,
      dataBits: s.rtuDataBits,
      stopBits: s.rtuStopBits,
      parity: s.rtuParity,
      unitId: s.rtuUnitId,
    },
    blocks: s.blocks,
  };
}

// Profiles read from storage may carry their keys in any order; comparison uses one fixed order.
function canonical(p: ConnectionProfile): string {
  const tcp = p.tcp ?? ({} as ConnectionProfile['tcp']);
  const rtu = p.rtu ?? ({} as ConnectionProfile['rtu']);
  return JSON.stringify([
    { host: tcp.host, port: tcp.port, unitId: tcp.unitId, pollInterval: tcp.pollInterval },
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

export function profileMatches(a: ConnectionProfile, b: ConnectionProfile): boolean {
  return a.transport === b.transport && canonical(a) === canonical(b);
}

export function computeProfileDirty(s: SettingsSource & ProfilesFields): boolean {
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
