import { useApp, getAppStore } from '../../store/store';
import { nothingRead, readErrorSummary } from '../master/masterConnection';

export function StatusBar() {
  const connected = useApp((s) => (s.mode === 'master' ? s.connected : s.slaveRunning));
  const latency = useApp((s) => s.latency);
  const pollCount = useApp((s) => s.pollCount);
  const error = useApp((s) => s.error);
  const readError = useApp((s) => (s.mode === 'master' && s.connected ? readErrorSummary(s.readErrors) : null));
  const writeError = useApp((s) => (s.mode === 'master' ? s.writeError : null));
  const engineGone = useApp((s) => s.engineGone);
  // Connected, but the last poll got no values: the device does not answer.
  const silent = useApp((s) => s.mode === 'master' && s.connected && (s.error !== null || nothingRead(s.readErrors)));
  const state = engineGone ? 'Engine not answering' : silent ? 'No answer' : connected ? 'Connected' : 'Disconnected';
  return (
    <footer className="status-bar">
      <span className="status-item">
        <span className={engineGone || silent ? 'status-dot warn' : connected ? 'status-dot on' : 'status-dot'} />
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
          <button type="button" className="status-dismiss" aria-label="Dismiss write error" onClick={() => getAppStore().getState().setWriteError(null)}>
            ×
          </button>
        </span>
      )}
      {error && (
        <span className="status-item status-error" role="alert">
          {error}
        </span>
      )}
    </footer>
  );
}
