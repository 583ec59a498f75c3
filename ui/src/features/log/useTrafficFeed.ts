import { useEffect, useState } from 'react';
import { listen } from '../../lib/wire';
import { appendCapped, type TcpEvent, type TrafficLogEntry } from './traffic';

/**
 * Frames and connection events collected while the view is mounted. A poll of many request groups
 * brings bursts of frames; they are applied once per animation frame so a burst costs one render.
 */
export function useTrafficFeed() {
  const [frames, setFrames] = useState<TrafficLogEntry[]>([]);
  const [events, setEvents] = useState<TcpEvent[]>([]);
  useEffect(() => {
    let pendingFrames: TrafficLogEntry[] = [];
    let pendingEvents: TcpEvent[] = [];
    let scheduled = 0;
    const flush = () => {
      scheduled = 0;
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
      if (!scheduled) scheduled = requestAnimationFrame(flush);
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
      cancelAnimationFrame(scheduled);
    };
  }, []);
  const clear = () => {
    setFrames([]);
    setEvents([]);
  };
  return { frames, events, clear };
}
