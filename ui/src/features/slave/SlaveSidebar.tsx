import { useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { Segmented } from '../../components/Segmented';
import { NumberField } from '../../components/NumberField';
import { handleSlaveStart, handleSlaveStop } from './slaveActions';
import { SlaveRtuForm } from './SlaveRtuForm';
import { RegisterCountFields } from './RegisterCountFields';
import { SlaveUnitField } from './SlaveUnitField';
import { UnitList } from './UnitList';
import type { Transport } from '../connection/connectionTypes';

const TRANSPORTS: { value: Transport; label: string }[] = [
  { value: 'tcp', label: 'TCP' },
  { value: 'rtu', label: 'RTU' },
];

function SlaveTcpForm() {
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const port = useApp((s) => s.slavePort);
  const s = store.getState();
  return (
    <section className="section">
      <h2 className="section-title">Slave Server</h2>
      <div className="row2">
        <label className="field">
          <span className="label">TCP Port</span>
          <NumberField value={port} min={1} max={65535} disabled={running} onValue={s.setSlavePort} />
        </label>
        <SlaveUnitField anyAllowed />
      </div>
      <RegisterCountFields />
    </section>
  );
}

function ServerButton() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const [busy, setBusy] = useState(false);
  const run = async (action: typeof handleSlaveStart) => {
    setBusy(true);
    try {
      await action(store, invoke);
    } finally {
      setBusy(false);
    }
  };
  return running ? (
    <button type="button" className="btn danger-outline full" disabled={busy} onClick={() => void run(handleSlaveStop)}>
      Stop Server
    </button>
  ) : (
    <button type="button" className="btn accent full" disabled={busy} onClick={() => void run(handleSlaveStart)}>
      Start Server
    </button>
  );
}

function RunningNote() {
  const count = useApp((s) => s.slaveRegs.length);
  return (
    <section className="section">
      <h2 className="section-title">Registers ({count})</h2>
      <p className="hint">Tap any register to edit its value. External masters can read/write via FC03/FC06/FC16.</p>
    </section>
  );
}

export function SlaveSidebar() {
  const transport = useApp((s) => s.slaveTransport);
  const setTransport = useApp((s) => s.setSlaveTransport);
  const running = useApp((s) => s.slaveRunning);
  return (
    <>
      <Segmented options={TRANSPORTS} value={transport} onChange={setTransport} ariaLabel="Slave transport" />
      {transport === 'tcp' ? <SlaveTcpForm /> : <SlaveRtuForm />}
      <ServerButton />
      {running && <RunningNote />}
      {running && <UnitList />}
    </>
  );
}
