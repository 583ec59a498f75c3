import type { StoreApi } from 'zustand';
import type { DeviceState } from '../devices/deviceFields';
import type { Invoke } from '../master/masterConnection';
import { errorText } from '../../lib/wire';
import { recordedTrendOf } from './recordedTrend';

/** A file in the engine's recordings folder. */
export interface RecordingFile {
  name: string;
  bytes: number;
  modified: number;
}

/** The recorded files, newest first; or why they could not be listed. */
export async function listRecordings(call: Invoke): Promise<RecordingFile[] | string> {
  try {
    const list: unknown = await call('record_files');
    if (!Array.isArray(list)) return 'the engine did not answer with a list of files';
    return list
      .filter((f): f is Record<string, unknown> => typeof f === 'object' && f !== null && typeof f.name === 'string')
      .map((f) => ({ name: String(f.name), bytes: Number(f.bytes) || 0, modified: Number(f.modified) || 0 }));
  } catch (e) {
    return errorText(e);
  }
}

/** Shows a recorded file in the trend in place of the live series; resolves with why not, or null. */
export async function openRecording(store: StoreApi<DeviceState>, call: Invoke, name: string): Promise<string | null> {
  let answer: unknown;
  try {
    answer = await call('record_read', { name });
  } catch (e) {
    return errorText(e);
  }
  const trend = recordedTrendOf(answer);
  if (trend === null) return 'the engine did not answer with a recording';
  store.setState({ trendRecording: trend });
  return null;
}
