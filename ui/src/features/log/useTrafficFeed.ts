import { useEffect, useState } from 'react';
import { listen } from '../../lib/wire';
import { appendCapped, type TcpEvent, type TrafficLogEntry } from './traffic';

/**
 * Frames and connection events collected while the view is mounted. A poll of many request groups
 * brings bursts of frames; they are applied together, at most once per FLUSH_MS, so a busy line
 * costs a few renders a second instead of one per frame.
 */
const FLUSH_MS = 100;

export function useTrafficFeed() {
  const [frames, setFrames] = useState<TrafficLogEntry[]>([]);
  const [events, setEvents] = useState<TcpEvent[]>([]);
  useEffect(() => {
    let pendingFrames: TrafficLogEntry[] = [];
    let pendingEvents: TcpEvent[] = [];
    let scheduled: ReturnType<typeof setTimeout> | null = null;
    let lastFlush = 0;
    const flush = () => {
      scheduled = null;
      lastFlush = performance.now();
      if (pendingFrames.length) {
        const batch = pendingFrames;
        setFrames((f) => appendCapped(f, batch));
      }
      if (pendingEvents.length) {
        const batch = pendingEvents;
        setEvents((e) => appendCapped(e, batch));
      }
      pendingFrames = [];
      pendingEvents = [];
    };
    const schedule = () => {
      if (scheduled === null) scheduled = setTimeout(flush, Math.max(0, lastFlush + FLUSH_MS - performance.now()));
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
  }, []);
  const clear = () => {
    setFrames([]);
    setEvents([]);
  };
  return { frames, events, clear };
}
