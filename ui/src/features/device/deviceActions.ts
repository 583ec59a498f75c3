// The Device panel's calls to the engine. Each result or failure also goes to the activity log.

import { getAppStore } from '../../store/store';
import { errorText, invoke } from '../../lib/wire';

export type IdCategory = 'basic' | 'regular' | 'extended' | 'individual';

export interface Identification {
  conformity: number;
  objects: Record<string, string>;
}

export interface ServerId {
  serverId: number;
  running: boolean | null;
  data: string;
}

export interface RawAnswer {
  functionCode: number;
  data: string;
  exception: number | null;
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

async function attempt<T>(what: string, call: () => Promise<T>): Promise<Outcome<T>> {
  const s = getAppStore().getState();
  try {
    const value = await call();
    s.addLog('rx', `${what}: answered`);
    return { ok: true, value };
  } catch (e) {
    const error = errorText(e);
    s.addLog('error', `${what}: ${error}`);
    return { ok: false, error };
  }
}

export function readIdentification(category: IdCategory, objectId: number): Promise<Outcome<Identification>> {
  return attempt('Device identification', () => invoke('read_device_identification', { category, objectId }));
}

export function reportServerId(): Promise<Outcome<ServerId>> {
  return attempt('Report server ID', () => invoke('report_server_id'));
}

export function sendRawRequest(functionCode: number, data: string): Promise<Outcome<RawAnswer>> {
  return attempt(`Raw request FC${functionCode}`, () => invoke('raw_request', { functionCode, data }));
}
