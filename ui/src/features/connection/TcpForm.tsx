import { useApp, getAppStore } from '../../store/store';
import { NumberField } from '../../components/NumberField';
import { getMaster } from '../master/masterConnection';
import { disconnectAction, tcpConnect } from './actions';
import { XIcon } from '../shell/icons';
import type { TcpFormValues } from '../../store/types';
import { REQUEST_SETTING_FIELDS } from './requestSettings';

const NUMBER_FIELDS: { key: Exclude<keyof TcpFormValues, 'host'>; label: string; min?: number; step?: number }[] = [
  { key: 'port', label: 'Port' },
  { key: 'unitId', label: 'Unit ID' },
  { key: 'pollInterval', label: 'Poll Interval (ms)' },
  ...REQUEST_SETTING_FIELDS,
];

export function TcpForm() {
  const values = useApp((s) => s.tcpFormValues);
  const setValues = useApp((s) => s.setTcpFormValues);
  const connected = useApp((s) => s.connected);
  const loading = useApp((s) => s.loading);
  const edit = (patch: Partial<TcpFormValues>) => setValues((v) => ({ ...v, ...patch }));
  const idle = !connected && !loading;
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        if (idle) void tcpConnect(getAppStore(), getMaster(), getAppStore().getState().tcpFormValues);
      }}
    >
      <label className="field">
        <span className="label">IP Address</span>
        <input type="text" value={values.host} disabled={connected} onChange={(e) => edit({ host: e.target.value })} />
      </label>
      {NUMBER_FIELDS.map((f) => (
        <label className="field" key={f.key}>
          <span className="label">{f.label}</span>
          <NumberField value={values[f.key]} min={f.min} step={f.step} disabled={connected} onValue={(n) => edit({ [f.key]: n })} />
        </label>
      ))}
      <div className="divider" />
      {connected ? (
        <button type="button" className="btn danger-outline full" onClick={() => void disconnectAction(getAppStore(), getMaster())}>
          Disconnect
        </button>
      ) : loading ? (
        <div className="btn-row" style={{ gridTemplateColumns: '4fr 1fr' }}>
          <button type="button" className="btn accent connecting" disabled>
            Connecting…
          </button>
          <button
            type="button"
            className="btn"
            aria-label="Cancel connection"
            onClick={() => {
              getMaster().cancel();
              getAppStore().getState().addLog('info', 'Connection cancelled');
            }}
          >
            <XIcon />
          </button>
        </div>
      ) : (
        <button type="submit" className="btn accent full">
          Connect
        </button>
      )}
    </form>
  );
}
