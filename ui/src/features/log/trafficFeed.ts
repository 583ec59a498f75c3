import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { appendRing, type TcpEvent, type TrafficLogEntry } from './traffic';

import type { Listen } from '../../lib/wire';

export type { Listen };

interface TrafficState {
  frames: TrafficLogEntry[];
  events: TcpEvent[];
  /** Frames and events that were dropped to keep the newest within the cap, since the last clear. */
  framesDropped: number;
  eventsDropped: number;
}

const EMPTY: TrafficState = { frames: [], events: [], framesDropped: 0, eventsDropped: 0 };

/** The traffic outlives its view: frames keep coming while the user looks at another tab. */
export const trafficStore = createStore<TrafficState>(() => EMPTY);

export function useTraffic<T>(select: (s: TrafficState) => T): T {
  return useStore(trafficStore, select);
}

export function clearTraffic(): void {
  trafficStore.setState(EMPTY);
}

/**
 * A poll of many request groups brings bursts of frames; they are applied together, at most once
 * per FLUSH_MS, so a busy line costs a few renders a second instead of one per frame.
 */
const FLUSH_MS = 100;

/** Collects "traffic-log" frames and "tcp-event" events from now on, whatever view is shown. */
export function installTrafficFeed(listen: Listen, now: () => number = () => performance.now()): () => void {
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
    trafficStore.setState((s) => {
      const f = appendRing(s.frames, frames);
      const e = appendRing(s.events, events);
      return { frames: f.list, events: e.list, framesDropped: s.framesDropped + f.dropped, eventsDropped: s.eventsDropped + e.dropped };
    });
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
