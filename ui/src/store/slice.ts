import type { StateCreator } from 'zustand';
import type { AppState } from './types';

/** What the store reads from its surroundings when it is created. */
export interface StoreEnv {
  storageGet: (key: string) => string | null;
  storageSet: (key: string, value: string) => void;
  prefersLight: boolean;
  innerWidth: number;
  now: () => number;
  /** Asks the user a yes/no question before something is lost. */
  confirm: (question: string) => boolean;
}

/** One feature's part of the app store: its fields and actions, with the whole state in reach. */
export type Slice<T> = StateCreator<AppState, [], [], T>;
