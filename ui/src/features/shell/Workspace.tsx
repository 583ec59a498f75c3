import { useState } from 'react';
import { useApp } from '../../store/store';
import { Segmented } from '../../components/Segmented';
import { TableView } from '../slave/TableView';
import { IdentificationPanel } from '../slave/IdentificationPanel';
import { FaultsPanel } from '../slave/FaultsPanel';
import { declaredTables, TABLE_LABELS, type TableArea } from '../slave/slaveTables';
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
  const [chosen, setChosen] = useState<TableArea>('holding');
  if (!running) return <div className="centre-note">Configure and start the slave server to view registers</div>;
  const tables = declaredTables(profile);
  const table = tables.includes(chosen) ? chosen : 'holding';
  const holding = profile ? <ProfileTable profile={profile} /> : <RegisterTable />;
  if (tables.length === 1) return holding;
  return (
    <div className="slave-tables">
      <Segmented options={tables.map((t) => ({ value: t, label: TABLE_LABELS[t] }))} value={table} onChange={setChosen} ariaLabel="Table" />
      {table === 'holding' ? holding : <TableView area={table} />}
    </div>
  );
}

export function UpperArea() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? <ValuesTable /> : <SlaveRegisterView />;
}

export function RightPanel() {
  const mode = useApp((s) => s.mode);
  return mode === 'master' ? (
    <BlockEditor />
  ) : (
    <>
      <TemplatePanel />
      <IdentificationPanel />
      <FaultsPanel />
    </>
  );
}
