import { useApp } from '../../store/store';
import { MasterSidebar } from '../connection/MasterSidebar';
import { WorkspaceSwitch } from '../connection/WorkspaceSwitch';
import { ValuesTable } from '../values/ValuesTable';
import { BlockEditor } from '../blocks/BlockEditor';

// The slave workspace's panels are not built yet; its sidebar keeps the switch so the user can
// return to the master workspace.
export function Sidebar() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? <MasterSidebar /> : <WorkspaceSwitch />;
}

export function UpperArea() {
  const mode = useApp((s) => s.mode);
  if (mode === 'master') return <ValuesTable />;
  return <div className="centre-note">Configure and start the slave server to view registers</div>;
}

export function RightPanel() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? <BlockEditor /> : null;
}
