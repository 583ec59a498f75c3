import { settersFor, type SettersOf } from '../../store/setters';
import { resolveTheme, THEME_KEY, type Theme } from './theme';
import type { Slice, StoreEnv } from '../../store/slice';

export type Mode = 'master' | 'slave';
export type DragSide = 'left' | 'right' | 'table' | null;
export type MobileTab = 'connect' | 'data' | 'blocks' | 'template' | 'log';
export type BottomTab = 'log' | 'traffic' | 'monitor' | 'trend' | 'device';

export interface ShellFields {
  mode: Mode;
  theme: Theme;
  leftWidth: number;
  rightWidth: number;
  tableHeight: number;
  dragSide: DragSide;
  mobileTab: MobileTab;
  isMobile: boolean;
  bottomTab: BottomTab;
  /** The lower view of the device shown beside the active one in a split view. */
  besideBottomTab: BottomTab;
  showInfo: boolean;
  /** The engine stopped answering: the page shows it and waits for it to come back. */
  engineGone: boolean;
}

export type ShellSlice = ShellFields & SettersOf<ShellFields>;

export const createShellSlice =
  (env: StoreEnv): Slice<ShellSlice> =>
  (set) => {
    const fields: ShellFields = {
      mode: 'master',
      theme: resolveTheme(env.storageGet(THEME_KEY), env.prefersLight),
      leftWidth: 260,
      rightWidth: 220,
      tableHeight: 300,
      dragSide: null,
      mobileTab: 'connect',
      isMobile: env.innerWidth < 768,
      bottomTab: 'log',
      besideBottomTab: 'log',
      showInfo: false,
      engineGone: false,
    };
    return { ...fields, ...settersFor(fields, set) };
  };
