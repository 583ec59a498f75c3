import { nothingRead } from '../master/masterConnection';
import type { DeviceState } from './deviceFields';

export type DeviceStatus = 'disconnected' | 'connecting' | 'polling' | 'failing';

/** What a device's tab shows at a glance. */
export function deviceStatus(d: Pick<DeviceState, 'connected' | 'loading' | 'error' | 'readErrors'>): DeviceStatus {
  if (d.loading) return 'connecting';
  if (!d.connected) return 'disconnected';
  return d.error !== null || nothingRead(d.readErrors) ? 'failing' : 'polling';
}

export const STATUS_LABELS: Record<DeviceStatus, string> = {
  disconnected: 'Disconnected',
  connecting: 'Connecting',
  polling: 'Connected, polling',
  failing: 'Connected, not answering',
};
