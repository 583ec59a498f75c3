import { createContext, useContext, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { DeviceState } from './deviceFields';
import type { DeviceEntry, DeviceRegistry } from './deviceRegistry';

const RegistryContext = createContext<DeviceRegistry | null>(null);
const DeviceContext = createContext<DeviceEntry | null>(null);

/** Makes the devices' connections reachable from every panel. */
export function DevicesProvider({ registry, children }: { registry: DeviceRegistry; children: ReactNode }) {
  return <RegistryContext.Provider value={registry}>{children}</RegistryContext.Provider>;
}

/** Everything below shows the device `entry`. */
export function DeviceProvider({ entry, children }: { entry: DeviceEntry; children: ReactNode }) {
  return <DeviceContext.Provider value={entry}>{children}</DeviceContext.Provider>;
}

export function useRegistry(): DeviceRegistry {
  const registry = useContext(RegistryContext);
  if (!registry) throw new Error('no device registry above this component');
  return registry;
}

/** The device this panel shows: its store, its master connection and its engine calls. */
export function useDeviceEntry(): DeviceEntry {
  const entry = useContext(DeviceContext);
  if (!entry) throw new Error('no device above this component');
  return entry;
}

/** Reads one piece of this panel's device; the component re-renders only when that piece changes. */
export function useDevice<T>(selector: (d: DeviceState) => T): T {
  return useStore(useDeviceEntry().store, selector);
}

/** Everything below shows the device `id`. */
export function DeviceView({ id, children }: { id: string; children: ReactNode }) {
  const registry = useRegistry();
  return <DeviceProvider entry={registry.get(id)}>{children}</DeviceProvider>;
}
