import { useApp } from '../../store/store';
import { readErrorSummary } from '../master/masterConnection';

export function StatusBar() {
  const connected = useApp((s) => (s.mode === 'master' ? s.connected : s.slaveRunning));
  const latency = useApp((s) => s.latency);
  const pollCount = useApp((s) => s.pollCount);
  const error = useApp((s) => s.error);
  const readError = useApp((s) => (s.mode === 'master' && s.connected ? readErrorSummary(s.readErrors) : null));
  return (
    <footer className="status-bar">
      <span className="status-item">
        <span className={connected ? 'status-dot on' : 'status-dot'} />
        {connected ? 'Connected' : 'Disconnected'}
      </span>
      {connected && <span className="status-item">{latency}ms</span>}
      {connected && <span className="status-item">{pollCount.toLocaleString()} polls</span>}
      {readError && !error && (
        <span className="status-item status-error" title={readError}>
          {readError}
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
