import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { useEngine } from '../../lib/EngineContext';
import { autoDetect } from './scanActions';
import './scanner.css';

/** Finds the line settings of the device on the chosen port. */
export function AutoDetectButton() {
  const { invoke } = useEngine();
  const connected = useDevice((d) => d.connected);
  const port = useDevice((d) => d.rtuPort);
  const detecting = useDevice((d) => d.autoDetecting);
  const store = useDeviceEntry().store;
  const faded = port === '' || connected;
  return (
    <button
      type="button"
      className={`btn auto-detect${faded ? ' faded' : ''}${detecting ? ' waiting' : ''}`}
      title="Detect baud rate, parity and stop bits"
      disabled={faded || detecting}
      onClick={() => void autoDetect(store, invoke)}
    >
      {detecting ? '…' : 'Auto'}
    </button>
  );
}
