import { createContext, useContext, type ReactNode } from 'react';
import type { Updater } from './updater';

const UpdaterContext = createContext<Updater | null>(null);

/** Makes the updater reachable from the panels that check for or install an update. */
export function UpdaterProvider({ updater, children }: { updater: Updater; children: ReactNode }) {
  return <UpdaterContext.Provider value={updater}>{children}</UpdaterContext.Provider>;
}

export function useUpdater(): Updater {
  const updater = useContext(UpdaterContext);
  if (!updater) throw new Error('no updater above this component');
  return updater;
}
