import { useApp } from '../../store/StoreContext';
import type { DeviceState } from '../devices/deviceFields';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { NumberField } from '../../components/NumberField';
import { SerialLineFields, serialLinePatch, type SerialLine, type SerialLineStoreFields } from '../../components/SerialLineFields';
import { SerialPortSelect } from '../../components/SerialPortSelect';
import { disconnectAction, rtuConnect } from './actions';
import { AutoDetectButton } from '../scanner/AutoDetectButton';
import { RecordButton } from '../recording/RecordButton';
import { useKeepFocus } from '../../components/useKeepFocus';

const LINE_FIELDS: SerialLineStoreFields<DeviceState> = { baud: 'rtuBaud', dataBits: 'rtuDataBits', stopBits: 'rtuStopBits', parity: 'rtuParity' };

function PortControl({ disabled }: { disabled: boolean }) {
  const manual = useDevice((d) => d.rtuPortManual);
  const port = useDevice((d) => d.rtuPort);
  const ports = useApp((s) => s.serialPorts);
  const store = useDeviceEntry().store;
  const setPort = store.setRtuPort;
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
        onClick={() => store.setState((d) => ({ rtuPortManual: !d.rtuPortManual, rtuPort: '' }))}
      >
        {manual ? '⌨' : '✎'}
      </button>
    </div>
  );
}

export function RtuForm() {
  const connected = useDevice((d) => d.connected);
  const dataBits = useDevice((d) => d.rtuDataBits);
  const stopBits = useDevice((d) => d.rtuStopBits);
  const parity = useDevice((d) => d.rtuParity);
  const unitId = useDevice((d) => d.rtuUnitId);
  const timeout = useDevice((d) => d.rtuTimeout);
  const retries = useDevice((d) => d.rtuRetries);
  const requestDelay = useDevice((d) => d.rtuRequestDelay);
  const maxRegisters = useDevice((d) => d.rtuMaxRegisters);
  const poll = useDevice((d) => d.rtuPollInterval);
  const baud = useDevice((d) => d.rtuBaud);
  const { store: set, master, call } = useDeviceEntry();
  const setLine = (p: Partial<SerialLine>) => set.setState(serialLinePatch(p, LINE_FIELDS));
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
        <button ref={focus.target} type="button" className="btn danger-outline full" onClick={() => void disconnectAction(set, master)}>
          Disconnect
        </button>
      ) : (
        <button ref={focus.target} type="button" className="btn accent full" onClick={() => void rtuConnect(set, master, call)}>
          Connect RTU
        </button>
      )}
      <RecordButton className="full" />
    </div>
  );
}
