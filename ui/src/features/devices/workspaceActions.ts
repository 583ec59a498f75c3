import type { AppStore } from '../../store/store';
import { downloadText } from '../../lib/download';
import { fileStamp } from '../../lib/time';
import { openWorkspace, workspaceOf } from './workspace';

/** Saves all open devices as one workspace file in the downloads. */
export function exportWorkspace(store: AppStore, now: number): void {
  const s = store.getState();
  downloadText(`brimlet-workspace-${fileStamp(now)}.json`, JSON.stringify(workspaceOf(s), null, 2), 'application/json');
  s.addLog('info', `Exported a workspace of ${s.deviceOrder.length} devices`);
}

/** Replaces the open devices by those of a workspace file's `text`, and says so in the log. */
export function importWorkspace(store: AppStore, text: string): void {
  const problem = openWorkspace(store, text);
  if (problem !== null) store.getState().addLog('error', `Workspace not imported: ${problem}`);
  else store.getState().addLog('info', `Imported a workspace of ${store.getState().deviceOrder.length} devices`);
}
