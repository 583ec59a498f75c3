import { createContext, useContext, type ReactNode } from 'react';
import type { Invoke, Listen } from './wire';

/** The engine as the page reaches it: its commands and its events. */
export interface Engine {
  invoke: Invoke;
  listen: Listen;
}

const EngineContext = createContext<Engine | null>(null);

/** Makes the engine reachable from every component below. */
export function EngineProvider({ engine, children }: { engine: Engine; children: ReactNode }) {
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

export function useEngine(): Engine {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error('no engine above this component');
  return engine;
}
