import { getAppStore, useApp } from '../../store/store';
import { invoke } from '../../lib/wire';
import { autoDetect } from './scanActions';
import './scanner.css';

/** Finds the line settings of the device on the chosen port. */
export function AutoDetectButton() {
  const connected = useApp((s) => s.connected);
  const port = useApp((s) => s.rtuPort);
  const detecting = useApp((s) => s.autoDetecting);
  const faded = port === '' || connected;
  return (
    <button
      type="button"
      className={`btn auto-detect${faded ? ' faded' : ''}${detecting ? ' waiting' : ''}`}
      title="Detect baud rate, parity and stop bits"
      disabled={faded || detecting}
      onClick={() => void autoDetect(getAppStore(), invoke)}
    >
      {detecting ? '…' : 'Auto'}
    </button>
  );
}
