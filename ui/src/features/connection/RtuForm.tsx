import { useApp, getAppStore } from '../../store/store';
import { NumberField } from '../../components/NumberField';
import { SerialLineFields, serialLinePatch, type SerialLine, type SerialLineStoreFields } from '../../components/SerialLineFields';
import { SerialPortSelect } from '../../components/SerialPortSelect';
import { getMaster } from '../master/masterConnection';
import { invoke } from '../../lib/wire';
import { disconnectAction, rtuConnect } from './actions';
import { AutoDetectButton } from '../scanner/AutoDetectButton';
import { RecordButton } from '../recording/RecordButton';
import { useKeepFocus } from '../../components/useKeepFocus';

const LINE_FIELDS: SerialLineStoreFields = { baud: 'rtuBaud', dataBits: 'rtuDataBits', stopBits: 'rtuStopBits', parity: 'rtuParity' };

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
        <SerialPortSelect className="grow" label="Port" placeholder="Select port…" value={port} ports={ports} disabled={disabled} onChange={setPort} />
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
  const dataBits = useApp((s) => s.rtuDataBits);
  const stopBits = useApp((s) => s.rtuStopBits);
  const parity = useApp((s) => s.rtuParity);
  const unitId = useApp((s) => s.rtuUnitId);
  const timeout = useApp((s) => s.rtuTimeout);
  const retries = useApp((s) => s.rtuRetries);
  const requestDelay = useApp((s) => s.rtuRequestDelay);
  const maxRegisters = useApp((s) => s.rtuMaxRegisters);
  const poll = useApp((s) => s.rtuPollInterval);
  const baud = useApp((s) => s.rtuBaud);
  const set = getAppStore().getState();
  const setLine = (p: Partial<SerialLine>) => getAppStore().setState(serialLinePatch(p, LINE_FIELDS));
  const focus = useKeepFocus<HTMLButtonElement>([connected]);
  return (
    <div className="form tight" {...focus.handlers}>
      <div className="field">
        <span className="label">Port</span>
        <div className="row gap6">
          <div className="grow">
            <PortControl disabled={connected} />
          </div>
          <AutoDetectButton />
        </div>
      </div>
      <SerialLineFields line={{ baud, dataBits, stopBits, parity }} onChange={setLine} disabled={connected} dimmed={false} />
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
      <div className="row2">
        <label className="field">
          <span className="label">Retries</span>
          <NumberField value={retries} min={0} disabled={connected} onValue={set.setRtuRetries} />
        </label>
        <label className="field">
          <span className="label">Request Delay (ms)</span>
          <NumberField value={requestDelay} min={0} step={10} disabled={connected} onValue={set.setRtuRequestDelay} />
        </label>
      </div>
      <label className="field">
        <span className="label">Max Registers / Request</span>
        <NumberField value={maxRegisters} min={1} max={125} disabled={connected} onValue={set.setRtuMaxRegisters} />
      </label>
      {connected ? (
        <button ref={focus.target} type="button" className="btn danger-outline full" onClick={() => void disconnectAction(getAppStore(), getMaster())}>
          Disconnect
        </button>
      ) : (
        <button ref={focus.target} type="button" className="btn accent full" onClick={() => void rtuConnect(getAppStore(), getMaster(), invoke)}>
          Connect RTU
        </button>
      )}
      <RecordButton className="full" />
    </div>
  );
}
