import { MenuButton } from '../../components/MenuButton';
import { useAppStore } from '../../store/StoreContext';
import { pickTextFile } from '../../lib/download';
import { exportWorkspace, importWorkspace } from './workspaceActions';

/** Export or import all open devices as one workspace file. */
export function WorkspaceMenu() {
  const store = useAppStore();
  const pickAndImport = async () => {
    const text = await pickTextFile('.json,application/json');
    if (text === null) return;
    const open = store.getState().deviceOrder.length;
    if (window.confirm(`Close the ${open} open device${open === 1 ? '' : 's'} and open the workspace's?`)) importWorkspace(store, text);
  };
  return (
    <MenuButton
      label="Workspace"
      buttonClass="btn tiny"
      items={[
        { label: 'Export workspace…', action: () => exportWorkspace(store, Date.now()) },
        { label: 'Import workspace…', action: () => void pickAndImport() },
      ]}
    />
  );
}
