import { computeProfileDirty } from '../connection/profiles';
import { pollLine, pollSummary } from '../values/rows';
import { endBlockEdit, followEditedBlock } from '../blocks/blockEditing';
import { installTrendSampling } from '../trend/trendSampling';
import type { DeviceStore } from './deviceStore';
import { SETTINGS_FIELDS, type DeviceState } from './deviceFields';

const DIRTY_INPUTS: readonly (keyof DeviceState)[] = ['activeConnProfile', ...SETTINGS_FIELDS, 'profileDirty'];

/**
 * Rules that follow from a device's other fields: they run after every change of the device, so
 * every writer of those fields gets them without having to remember them. Returns their removal.
 */
export function installDeviceEffects(store: DeviceStore, now: () => number): () => void {
  const clampBlockTab = (d: DeviceState) => {
    if (d.activeBlockTab >= d.blocks.length) store.setState({ activeBlockTab: Math.max(0, d.blocks.length - 1) });
  };
  const syncDirty = () => {
    const d = store.getState();
    const dirty = computeProfileDirty({ ...d, connProfiles: store.app.getState().connProfiles });
    if (dirty !== d.profileDirty) store.setState({ profileDirty: dirty });
  };
  clampBlockTab(store.getState());
  syncDirty();

  const stopTrendSampling = installTrendSampling(store, now);
  const stopProfiles = store.app.subscribe((s, prev) => {
    if (s.connProfiles !== prev.connProfiles) syncDirty();
  });

  const stopRules = store.subscribe((d, prev) => {
    if (d.blocks !== prev.blocks && d.editingBlock !== null && d.editingBlock === prev.editingBlock) {
      const editing = followEditedBlock(prev.blocks, d.blocks, d.editingBlock);
      if (editing === null) endBlockEdit(store);
      else if (editing !== d.editingBlock) store.setState({ editingBlock: editing });
    }
    if (d.blocks.length !== prev.blocks.length || d.activeBlockTab !== prev.activeBlockTab) clampBlockTab(d);
    if (DIRTY_INPUTS.some((k) => d[k] !== prev[k])) syncDirty();
    if (d.error !== prev.error && d.error) store.log('error', d.error);
    if (d.pollCount !== prev.pollCount && d.pollCount > 0 && d.connected && store.app.getState().mode === 'master') {
      const summary = pollSummary(d.blocks, d.values, { format: d.displayFormat, oneBased: d.useOneBased });
      const failed = d.readErrors.length > 0 && d.readErrors.every((e) => e !== null);
      if (failed) store.log('error', `Poll #${d.pollCount} failed: ${d.readErrors[0]}`);
      else if (summary !== null) store.log('rx', pollLine(d.pollCount, summary, d.latency));
    }
  });
  return () => {
    stopRules();
    stopProfiles();
    stopTrendSampling();
  };
}
