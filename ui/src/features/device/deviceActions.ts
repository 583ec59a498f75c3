// The Device panel's calls to the engine. Each result or failure also goes to the activity log.

import { errorText } from '../../lib/wire';
import type { DeviceEntry } from '../devices/deviceRegistry';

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

async function attempt<T>(device: DeviceEntry, what: string, call: () => Promise<T>): Promise<Outcome<T>> {
  const s = { addLog: device.store.log };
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

export function readIdentification(device: DeviceEntry, category: IdCategory, objectId: number): Promise<Outcome<Identification>> {
  return attempt(device, 'Device identification', () => device.call('read_device_identification', { category, objectId }));
}

export function reportServerId(device: DeviceEntry): Promise<Outcome<ServerId>> {
  return attempt(device, 'Report server ID', () => device.call('report_server_id'));
}

export function sendRawRequest(device: DeviceEntry, functionCode: number, data: string): Promise<Outcome<RawAnswer>> {
  return attempt(device, `Raw request FC${functionCode}`, () => device.call('raw_request', { functionCode, data }));
}
