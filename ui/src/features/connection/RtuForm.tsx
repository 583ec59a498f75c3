import { useApp, getAppStore } from '../../store/store';
import { NumberField } from '../../components/NumberField';
import { BaudRateField } from '../../components/BaudRateField';
import { getMaster } from '../master/masterConnection';
import { invoke } from '../../lib/wire';
import { disconnectAction, rtuConnect } from './actions';
import { AutoDetectButton } from '../scanner/AutoDetectButton';
import type { Parity } from '../../store/types';

function PortControl({ disabled }: { disabled: boolean }) {
  const manual = useApp((s) => s.rtuPortManual);
  const port = useApp((s) => s.rtuPort);
  const ports = useApp((s) => s.serialPorts);
  const setPort = useApp((s) => s.setRtuPort);
  return (
    <div className="row gap6">
      {manual ? (
        <input className="grow mono" aria-label="Port" placeholder="/dev/ttys087" value={port} disabled={disabled} onChange={(e) => setPort(e.target.value)} />
      ) : (
        <select className="grow" aria-label="Port" value={port} disabled={disabled} onChange={(e) => setPort(e.target.value)}>
          <option value="">Select port…</option>
          {ports.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      )}
      <button
        type="button"
        className={manual ? 'btn toggle on' : 'btn toggle'}
        title={manual ? 'Switch to dropdown' : 'Enter path manually (e.g. virtual PTY)'}
        disabled={disabled}
        onClick={() => getAppStore().setState((s) => ({ rtuPortManual: !s.rtuPortManual, rtuPort: '' }))}
      >
        {manual ? '⌨' : '✎'}
      </button>
    </div>
  );
}

export function RtuForm() {
  const connected = useApp((s) => s.connected);
  const manual = useApp((s) => s.rtuPortManual);
  const dataBits = useApp((s) => s.rtuDataBits);
  const stopBits = useApp((s) => s.rtuStopBits);
  const parity = useApp((s) => s.rtuParity);
  const unitId = useApp((s) => s.rtuUnitId);
  const timeout = useApp((s) => s.rtuTimeout);
  const poll = useApp((s) => s.rtuPollInterval);
  const baud = useApp((s) => s.rtuBaud);
  const set = getAppStore().getState();
  const lineDisabled = connected || manual;
  return (
    <div className="form tight">
      <div className="field">
        <span className="label">Port</span>
        <div className="row gap6">
          <div className="grow">
            <PortControl disabled={connected} />
          </div>
          <AutoDetectButton />
        </div>
      </div>
      <div className={manual ? 'field dimmed' : 'field'}>
        <span className="label">Baud Rate</span>
        <BaudRateField value={baud} onValue={set.setRtuBaud} disabled={lineDisabled} />
      </div>
      <div className={manual ? 'row3 dimmed' : 'row3'}>
        <label className="field">
          <span className="label">Data</span>
          <select value={dataBits} disabled={lineDisabled} onChange={(e) => set.setRtuDataBits(Number(e.target.value))}>
            <option value={7}>7</option>
            <option value={8}>8</option>
          </select>
        </label>
        <label className="field">
          <span className="label">Stop</span>
          <select value={stopBits} disabled={lineDisabled} onChange={(e) => set.setRtuStopBits(Number(e.target.value))}>
            <option value={1}>1</option>
            <option value={2}>2</option>
          </select>
        </label>
        <label className="field">
          <span className="label">Parity</span>
          <select value={parity} disabled={lineDisabled} onChange={(e) => set.setRtuParity(e.target.value as Parity)}>
            <option value="none">None</option>
            <option value="even">Even</option>
            <option value="odd">Odd</option>
          </select>
        </label>
      </div>
      <label className="field">
        <span className="label">Unit ID</span>
        <NumberField value={unitId} disabled={connected} onValue={set.setRtuUnitId} />
      </label>
      <div className="row2">
        <label className="field">
          <span className="label">Timeout (ms)</span>
          <NumberField value={timeout} min={100} step={100} disabled={connected} onValue={set.setRtuTimeout} />
        </label>
        <label className="field">
          <span className="label">Poll (ms)</span>
          <NumberField value={poll} min={50} step={50} disabled={connected} onValue={set.setRtuPollInterval} />
        </label>
      </div>
      {connected ? (
        <button type="button" className="btn danger-outline full" onClick={() => void disconnectAction(getAppStore(), getMaster())}>
          Disconnect
        </button>
      ) : (
        <button type="button" className="btn accent full" onClick={() => void rtuConnect(getAppStore(), getMaster(), invoke)}>
          Connect RTU
        </button>
      )}
    </div>
  );
}
