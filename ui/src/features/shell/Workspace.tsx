import { useState } from 'react';
import { useApp } from '../../store/StoreContext';
import { useDeviceEntry } from '../devices/DeviceContext';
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
// The master panels are keyed by their device: no field keeps text typed for another device.
export function Sidebar() {
  const mode = useApp((s) => s.mode);
  const device = useDeviceEntry().id;
  return (
    <>
      <WorkspaceSwitch />
      {mode === 'master' ? <MasterSidebar key={device} /> : <SlaveSidebar />}
    </>
  );
}

function SlaveRegisterView() {
  const running = useApp((s) => s.slaveRunning);
  const profile = useApp((s) => s.activeProfile);
  const unit = useApp((s) => s.slaveUnit);
  const [chosen, setChosen] = useState<TableArea>('holding');
  if (!running) return <div className="centre-note">Configure and start the slave server to view registers</div>;
  const tables = declaredTables(profile);
  const table = tables.includes(chosen) ? chosen : 'holding';
  const holding = profile ? <ProfileTable profile={profile} /> : <RegisterTable />;
  if (tables.length === 1) return holding;
  return (
    <div className="slave-tables">
      <Segmented options={tables.map((t) => ({ value: t, label: TABLE_LABELS[t] }))} value={table} onChange={setChosen} ariaLabel="Table" />
      {/* A view of its own per table and unit: another table's values never show under these addresses. */}
      {table === 'holding' ? holding : <TableView key={`${table}:${unit ?? 'own'}`} area={table} />}
    </div>
  );
}

export function UpperArea() {
  const mode = useApp((s) => s.mode);
  const device = useDeviceEntry().id;
  return mode === 'master' ? <ValuesTable key={device} /> : <SlaveRegisterView />;
}

export function RightPanel() {
  const mode = useApp((s) => s.mode);
  const device = useDeviceEntry().id;
  return mode === 'master' ? (
    <BlockEditor key={device} />
  ) : (
    <>
      <TemplatePanel />
      <IdentificationPanel />
      <FaultsPanel />
    </>
  );
}
