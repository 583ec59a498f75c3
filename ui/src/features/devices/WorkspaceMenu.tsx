import { MenuButton } from '../../components/MenuButton';
import { getAppStore } from '../../store/store';
import { downloadText, pickTextFile } from '../../lib/download';
import { fileStamp } from '../../lib/time';
import { openWorkspace, workspaceOf } from './workspace';

function exportWorkspace(): void {
  const s = getAppStore().getState();
  downloadText(`brimlet-workspace-${fileStamp(Date.now())}.json`, JSON.stringify(workspaceOf(s), null, 2), 'application/json');
  s.addLog('info', `Exported a workspace of ${s.deviceOrder.length} devices`);
}

async function importWorkspace(): Promise<void> {
  const text = await pickTextFile('.json,application/json');
  if (text === null) return;
  const store = getAppStore();
  const open = store.getState().deviceOrder.length;
  if (!window.confirm(`Close the ${open} open device${open === 1 ? '' : 's'} and open the workspace's?`)) return;
  const problem = openWorkspace(store, text);
  if (problem !== null) store.getState().addLog('error', `Workspace not imported: ${problem}`);
  else store.getState().addLog('info', `Imported a workspace of ${store.getState().deviceOrder.length} devices`);
}

/** Export or import all open devices as one workspace file. */
export function WorkspaceMenu() {
  return (
    <MenuButton
      label="Workspace"
      buttonClass="btn tiny"
      items={[
        { label: 'Export workspace…', action: exportWorkspace },
        { label: 'Import workspace…', action: () => void importWorkspace() },
      ]}
    />
  );
}
