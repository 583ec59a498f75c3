import { useApp } from '../../store/StoreContext';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { nothingRead, readErrorSummary } from '../master/masterConnection';
import { RecordingStatusItem } from '../recording/RecordingStatusItem';

function EngineGone() {
  return (
    <span className="status-item">
      <span className="status-dot warn" />
      Engine not answering
    </span>
  );
}

/** The slave workspace's own figures: whether the slave serves, how many requests it has had, and how many masters are connected to it over TCP. */
function SlaveStatus() {
  const running = useApp((s) => s.slaveRunning);
  const requests = useApp((s) => s.slaveRequests);
  const clients = useApp((s) => (s.slaveTransport === 'tcp' ? s.slaveClients : null));
  return (
    <>
      <span className="status-item">
        <span className={running ? 'status-dot on' : 'status-dot'} />
        {running ? 'Serving' : 'Stopped'}
      </span>
      {running && <span className="status-item">{requests.toLocaleString()} requests</span>}
      {running && clients !== null && (
        <span className="status-item">
          {clients === 1 ? '1 client connected' : `${clients.toLocaleString()} clients connected`}
        </span>
      )}
    </>
  );
}

function MasterStatus() {
  const connected = useDevice((d) => d.connected);
  const latency = useDevice((d) => d.latency);
  const pollCount = useDevice((d) => d.pollCount);
  const error = useDevice((d) => d.error);
  const readError = useDevice((d) => (d.connected ? readErrorSummary(d.readErrors) : null));
  const writeError = useDevice((d) => d.writeError);
  // Connected, but the last poll got no values: the device does not answer.
  const silent = useDevice((d) => d.connected && (d.error !== null || nothingRead(d.readErrors)));
  const store = useDeviceEntry().store;
  const state = silent ? 'No answer' : connected ? 'Connected' : 'Disconnected';
  return (
    <>
      <span className="status-item">
        <span className={silent ? 'status-dot warn' : connected ? 'status-dot on' : 'status-dot'} />
        {state}
      </span>
      {connected && <span className="status-item">{latency}ms</span>}
      {connected && <span className="status-item">{pollCount.toLocaleString()} polls</span>}
      {readError && !error && (
        <span className="status-item status-error" title={readError}>
          {readError}
        </span>
      )}
      {writeError && (
        <span className="status-item status-error" role="alert">
          {writeError}
          <button type="button" className="status-dismiss" aria-label="Dismiss write error" onClick={() => store.setWriteError(null)}>
            ×
          </button>
        </span>
      )}
      {error && (
        <span className="status-item status-error" role="alert">
          {error}
        </span>
      )}
    </>
  );
}

export function StatusBar() {
  const mode = useApp((s) => s.mode);
  const engineGone = useApp((s) => s.engineGone);
  // The master's recording runs on whichever workspace is shown.
  return (
    <footer className="status-bar">
      {engineGone ? <EngineGone /> : mode === 'master' ? <MasterStatus /> : <SlaveStatus />}
      {!engineGone && <RecordingStatusItem />}
    </footer>
  );
}
