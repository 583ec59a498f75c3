import { settersFor, type SettersOf } from '../../store/setters';
import { resolveTheme, THEME_KEY, type Theme } from './theme';
import type { Slice, StoreEnv } from '../../store/slice';
import { clampSplit } from './layout';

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

type Side = Exclude<DragSide, null>;

/** The size each splitter moves. */
const SPLIT_FIELD: Record<Side, 'leftWidth' | 'rightWidth' | 'tableHeight'> = { left: 'leftWidth', right: 'rightWidth', table: 'tableHeight' };

export interface ShellActions {
  /** A splitter is taken at pointer position (x, y). */
  startDrag: (side: Side, x: number, y: number) => void;
  /** The pointer holding the splitter moved to (x, y): its panel follows, within its bounds. */
  dragTo: (x: number, y: number) => void;
  endDrag: () => void;
}

export type ShellSlice = ShellFields & SettersOf<ShellFields> & ShellActions;

export const createShellSlice =
  (env: StoreEnv): Slice<ShellSlice> =>
  (set, get) => {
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
    // Where the held splitter was taken, and the size it had then.
    let dragFrom = { x: 0, y: 0, size: 0 };
    return {
      ...fields,
      ...settersFor(fields, set),
      startDrag: (side, x, y) => {
        dragFrom = { x, y, size: get()[SPLIT_FIELD[side]] };
        set({ dragSide: side });
      },
      dragTo: (x, y) => {
        const side = get().dragSide;
        if (side !== null) set({ [SPLIT_FIELD[side]]: clampSplit(side, dragFrom.size, x - dragFrom.x, y - dragFrom.y) });
      },
      endDrag: () => set({ dragSide: null }),
    };
  };
