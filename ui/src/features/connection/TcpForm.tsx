import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { NumberField } from '../../components/NumberField';
import { disconnectAction, tcpConnect } from './actions';
import { XIcon } from '../shell/icons';
import type { TcpFormValues } from './connectionTypes';
import { REQUEST_SETTING_FIELDS } from './requestSettings';
import { useKeepFocus } from '../../components/useKeepFocus';
import { RecordButton } from '../recording/RecordButton';

const NUMBER_FIELDS: { key: Exclude<keyof TcpFormValues, 'host'>; label: string; min?: number; step?: number }[] = [
  { key: 'port', label: 'Port' },
  { key: 'unitId', label: 'Unit ID' },
  { key: 'pollInterval', label: 'Poll Interval (ms)' },
  ...REQUEST_SETTING_FIELDS,
];

export function TcpForm() {
  const values = useDevice((d) => d.tcpFormValues);
  const setValues = useDeviceEntry().store.setTcpFormValues;
  const connected = useDevice((d) => d.connected);
  const loading = useDevice((d) => d.loading);
  const { store, master } = useDeviceEntry();
  const edit = (patch: Partial<TcpFormValues>) => setValues((v) => ({ ...v, ...patch }));
  const idle = !connected && !loading;
  const focus = useKeepFocus<HTMLButtonElement>([connected, loading]);
  return (
    <form
      className="form"
      {...focus.handlers}
      onSubmit={(e) => {
        e.preventDefault();
        if (idle) void tcpConnect(store, master, store.getState().tcpFormValues);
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
      {/* One button through connect, wait and disconnect, so that it keeps the focus. */}
      <div className="connect-row">
        <button
          ref={focus.target}
          type={idle ? 'submit' : 'button'}
          className={connected ? 'btn danger-outline' : loading ? 'btn accent connecting' : 'btn accent'}
          aria-disabled={loading || undefined}
          onClick={() => {
            if (connected) void disconnectAction(store, master);
          }}
        >
          {connected ? 'Disconnect' : loading ? 'Connecting…' : 'Connect'}
        </button>
        {loading && (
          <button
            type="button"
            className="btn"
            aria-label="Cancel connection"
            onClick={() => {
              master.cancel();
              store.log('info', 'Connection cancelled');
            }}
          >
            <XIcon />
          </button>
        )}
        {!loading && <RecordButton />}
      </div>
    </form>
  );
}
