import { useApp } from '../../store/store';
import { MasterSidebar } from '../connection/MasterSidebar';
import { ValuesTable } from '../values/ValuesTable';
import { BlockEditor } from '../blocks/BlockEditor';
import { SlaveSidebar } from '../slave/SlaveSidebar';
import { RegisterTable } from '../slave/RegisterTable';
import { ProfileTable } from '../simulator/ProfileTable';
import { TemplatePanel } from '../templates/TemplatePanel';
import { WorkspaceSwitch } from '../connection/WorkspaceSwitch';

// The workspace switch stays mounted across a switch, so that the focus stays on it.
export function Sidebar() {
  const mode = useApp((s) => s.mode);
  return (
    <>
      <WorkspaceSwitch />
      {mode === 'master' ? <MasterSidebar /> : <SlaveSidebar />}
    </>
  );
}

function SlaveRegisterView() {
  const running = useApp((s) => s.slaveRunning);
  const profile = useApp((s) => s.activeProfile);
  if (!running) return <div className="centre-note">Configure and start the slave server to view registers</div>;
  return profile ? <ProfileTable profile={profile} /> : <RegisterTable />;
}

export function UpperArea() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? <ValuesTable /> : <SlaveRegisterView />;
}

export function RightPanel() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? <BlockEditor /> : <TemplatePanel />;
}
