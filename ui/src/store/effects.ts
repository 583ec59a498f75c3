import type { StoreApi } from 'zustand';
import type { AppState } from './types';
import { THEME_KEY } from './theme';
import { computeProfileDirty } from '../features/connection/profiles';
import { pollLine, pollSummary } from '../features/values/rows';
import { endBlockEdit, followEditedBlock } from '../features/blocks/blockEditing';
import { installTrendSampling } from '../features/trend/trendSampling';

export interface EffectEnv {
  storageGet: (key: string) => string | null;
  storageSet: (key: string, value: string) => void;
  applyTheme: (theme: AppState['theme']) => void;
  /** The clock trend samples are stamped with (the wall clock when absent). */
  now?: () => number;
}

/**
 * Rules that follow from other fields: they run after every change, so every writer of those fields
 * gets them without having to remember them. Returns a function that removes them.
 */
export function installStoreEffects(store: StoreApi<AppState>, env: EffectEnv): () => void {
  const persistTheme = (theme: AppState['theme']) => {
    env.applyTheme(theme);
    if (env.storageGet(THEME_KEY) !== theme) env.storageSet(THEME_KEY, theme);
  };
  persistTheme(store.getState().theme);

  const clampBlockTab = (s: AppState) => {
    if (s.activeBlockTab >= s.blocks.length) store.setState({ activeBlockTab: Math.max(0, s.blocks.length - 1) });
  };
  const syncDirty = (s: AppState) => {
    const dirty = computeProfileDirty(s);
    if (dirty !== s.profileDirty) store.setState({ profileDirty: dirty });
  };
  clampBlockTab(store.getState());
  syncDirty(store.getState());

  const stopTrendSampling = installTrendSampling(store, env.now ?? Date.now);

  const stopRules = store.subscribe((s, prev) => {
    if (s.theme !== prev.theme) persistTheme(s.theme);
    if (s.blocks !== prev.blocks && s.editingBlock !== null && s.editingBlock === prev.editingBlock) {
      const editing = followEditedBlock(prev.blocks, s.blocks, s.editingBlock);
      if (editing === null) endBlockEdit(store);
      else if (editing !== s.editingBlock) store.setState({ editingBlock: editing });
    }
    if (s.blocks.length !== prev.blocks.length || s.activeBlockTab !== prev.activeBlockTab) clampBlockTab(s);
    if (
      s.activeConnProfile !== prev.activeConnProfile ||
      s.connProfiles !== prev.connProfiles ||
      s.transport !== prev.transport ||
      s.tcpFormValues !== prev.tcpFormValues ||
      s.rtuPort !== prev.rtuPort ||
      s.rtuBaud !== prev.rtuBaud ||
      s.rtuDataBits !== prev.rtuDataBits ||
      s.rtuStopBits !== prev.rtuStopBits ||
      s.rtuParity !== prev.rtuParity ||
      s.rtuUnitId !== prev.rtuUnitId ||
      s.rtuTimeout !== prev.rtuTimeout ||
      s.rtuRetries !== prev.rtuRetries ||
      s.rtuRequestDelay !== prev.rtuRequestDelay ||
      s.rtuMaxRegisters !== prev.rtuMaxRegisters ||
      s.blocks !== prev.blocks ||
      s.endianness !== prev.endianness ||
      s.rtuTimeout !== prev.rtuTimeout ||
      s.displayFormat !== prev.displayFormat ||
      s.useOneBased !== prev.useOneBased ||
      s.profileDirty !== prev.profileDirty
    ) {
      syncDirty(store.getState());
    }
    if (s.error !== prev.error && s.error) s.addLog('error', s.error);
    if (s.pollCount !== prev.pollCount && s.pollCount > 0 && s.mode === 'master' && s.connected) {
      const summary = pollSummary(s.blocks, s.values, { format: s.displayFormat, oneBased: s.useOneBased });
      const failed = s.readErrors.length > 0 && s.readErrors.every((e) => e !== null);
      if (failed) s.addLog('error', `Poll #${s.pollCount} failed: ${s.readErrors[0]}`);
      else if (summary !== null) s.addLog('rx', pollLine(s.pollCount, summary, s.latency));
    }
  });
  return () => {
    stopRules();
    stopTrendSampling();
  };
}
