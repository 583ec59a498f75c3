import { createStore, type StoreApi } from 'zustand/vanilla';
import { appendRing, shareOfCap, TRAFFIC_CAP, type TcpEvent, type TrafficLogEntry } from './traffic';

import type { Listen } from '../../lib/wire';

export type { Listen };

export interface TrafficState {
  frames: TrafficLogEntry[];
  events: TcpEvent[];
  /** Frames and events that were dropped to keep the newest within the cap, since the last clear. */
  framesDropped: number;
  eventsDropped: number;
}

const EMPTY: TrafficState = { frames: [], events: [], framesDropped: 0, eventsDropped: 0 };

/**
 * The traffic of each master connection, by the connection's name. It outlives its view: frames keep
 * coming while the user looks at another tab or another device.
 */
export type TrafficStore = StoreApi<Record<string, TrafficState>>;

export function createTrafficStore(): TrafficStore {
  return createStore<Record<string, TrafficState>>(() => ({}));
}

/** Events of the connection the window had before connections had names carry none. */
const connectionOf = (p: unknown): string => {
  const c = (p as { connection?: unknown } | null)?.connection;
  return typeof c === 'string' ? c : 'default';
};

/** The traffic of one connection, or none yet. */
export function trafficOf(all: Record<string, TrafficState>, connection: string): TrafficState {
  return all[connection] ?? EMPTY;
}

export function clearTraffic(traffic: TrafficStore, connection: string): void {
  traffic.setState({ [connection]: EMPTY });
}

/** Forgets the traffic of a connection no device shows any more. */
export function dropTraffic(traffic: TrafficStore, connection: string): void {
  if (!(connection in traffic.getState())) return;
  const { [connection]: _gone, ...rest } = traffic.getState();
  traffic.setState(rest, true);
}

/**
 * A poll of many request groups brings bursts of frames; they are applied together, at most once
 * per FLUSH_MS, so a busy line costs a few renders a second instead of one per frame.
 */
const FLUSH_MS = 100;

/** Collects "traffic-log" frames and "tcp-event" events from now on, whatever view is shown. */
export function installTrafficFeed(traffic: TrafficStore, listen: Listen, now: () => number = () => performance.now()): () => void {
  let pendingFrames: TrafficLogEntry[] = [];
  let pendingEvents: TcpEvent[] = [];
  let scheduled: ReturnType<typeof setTimeout> | null = null;
  let lastFlush = -Infinity;
  const flush = () => {
    scheduled = null;
    lastFlush = now();
    const frames = pendingFrames;
    const events = pendingEvents;
    pendingFrames = [];
    pendingEvents = [];
    const byConnection = new Map<string, { frames: TrafficLogEntry[]; events: TcpEvent[] }>();
    const of = (name: string) => {
      let entry = byConnection.get(name);
      if (!entry) byConnection.set(name, (entry = { frames: [], events: [] }));
      return entry;
    };
    for (const f of frames) of(connectionOf(f)).frames.push(f);
    for (const e of events) of(connectionOf(e)).events.push(e);
    traffic.setState((all) => {
      const next = { ...all };
      const cap = shareOfCap(TRAFFIC_CAP, new Set([...Object.keys(all), ...byConnection.keys()]).size);
      for (const [name, added] of byConnection) {
        const s = all[name] ?? EMPTY;
        const f = appendRing(s.frames, added.frames, cap);
        const e = appendRing(s.events, added.events, cap);
        next[name] = { frames: f.list, events: e.list, framesDropped: s.framesDropped + f.dropped, eventsDropped: s.eventsDropped + e.dropped };
      }
      return next;
    }, true);
  };
  const schedule = () => {
    if (scheduled === null) scheduled = setTimeout(flush, Math.max(0, lastFlush + FLUSH_MS - now()));
  };
  const offTraffic = listen('traffic-log', (p) => {
    pendingFrames.push(p as TrafficLogEntry);
    schedule();
  });
  const offTcp = listen('tcp-event', (p) => {
    pendingEvents.push(p as TcpEvent);
    schedule();
  });
  return () => {
    offTraffic();
    offTcp();
    if (scheduled !== null) clearTimeout(scheduled);
  };
}
