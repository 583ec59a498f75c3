import type { StoreApi } from 'zustand';
import type { ListenBatch } from '../../lib/wire';
import type { EventName } from '../../lib/commands';
import type { AppState } from '../../store/types';
import type { LogDirection } from './activityLog';

export type { ListenBatch };

export interface LogLine {
  direction: LogDirection;
  message: string;
}

/**
 * Adds an activity-log line for every `event` the engine sends (none for a payload `toLine` answers
 * null to). The lines of one engine frame, however many, are one store update. Returns the unlisten.
 */
export function relayEventLines(
  listenBatch: ListenBatch,
  store: StoreApi<AppState>,
  event: EventName,
  toLine: (payload: unknown) => LogLine | null,
): () => void {
  return listenBatch(event, (payloads) => {
    const lines: LogLine[] = [];
    for (const p of payloads) {
      const line = toLine(p);
      if (line) lines.push(line);
    }
    store.getState().addLogs(lines);
  });
}

/** The engine dropped events for this interface because it fell behind: `{count}` of them. */
export const EVENTS_DROPPED = 'events-dropped' satisfies EventName;

export function droppedLine(payload: unknown): LogLine | null {
  const count = (payload as { count?: unknown } | null)?.count;
  if (typeof count !== 'number' || !(count > 0)) return null;
  return { direction: 'error', message: `${count} log entries were dropped (the interface could not keep up)` };
}

/** Started once with the store: what the engine says about the connection itself. */
export function installEngineNotices(listenBatch: ListenBatch, store: StoreApi<AppState>): () => void {
  return relayEventLines(listenBatch, store, EVENTS_DROPPED, droppedLine);
}
