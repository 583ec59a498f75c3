import { createContext, useContext, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { Monitor, MonitorState } from './monitorStore';

const MonitorContext = createContext<Monitor | null>(null);

/** Makes the bus monitor reachable from its view. */
export function MonitorProvider({ monitor, children }: { monitor: Monitor; children: ReactNode }) {
  return <MonitorContext.Provider value={monitor}>{children}</MonitorContext.Provider>;
}

export function useMonitorActions(): Monitor {
  const monitor = useContext(MonitorContext);
  if (!monitor) throw new Error('no monitor above this component');
  return monitor;
}

/** Reads one piece of the monitor's state. */
export function useMonitor<T>(select: (s: MonitorState) => T): T {
  return useStore(useMonitorActions().store, select);
}
