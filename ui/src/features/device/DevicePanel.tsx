import { useState } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { bytesOfHex, decodeAnswer, exceptionText, objectName, spacedHex } from './deviceAnswers';
import { readIdentification, reportServerId, sendRawRequest, type IdCategory, type Identification, type Outcome, type RawAnswer, type ServerId } from './deviceActions';

const CATEGORIES: IdCategory[] = ['basic', 'regular', 'extended'];

function Failure({ error }: { error: string }) {
  return <div className="device-error">{error}</div>;
}

function IdentificationView({ result }: { result: Outcome<Identification> }) {
  if (!result.ok) return <Failure error={result.error} />;
  const entries = Object.entries(result.value.objects);
  return (
    <table className="device-table">
      <tbody>
        {entries.map(([id, value]) => (
          <tr key={id}>
            <th>{objectName(Number(id))}</th>
            <td>{value}</td>
          </tr>
        ))}
        <tr>
          <th>Conformity level</th>
          <td>0x{result.value.conformity.toString(16).toUpperCase().padStart(2, '0')}</td>
        </tr>
      </tbody>
    </table>
  );
}

function ServerIdView({ result }: { result: Outcome<ServerId> }) {
  if (!result.ok) return <Failure error={result.error} />;
  const { serverId, running, data } = result.value;
  const state = running === null ? 'unknown' : running ? 'running' : 'stopped';
  const bytes = bytesOfHex(data) ?? [];
  const text = String.fromCharCode(...bytes.filter((b) => b >= 0x20 && b < 0x7f));
  return (
    <div className="device-result">
      Server ID {serverId}, {state}
      {bytes.length > 0 && (
        <>
          , data <code>{spacedHex(bytes)}</code> {text && <span className="muted">“{text}”</span>}
        </>
      )}
    </div>
  );
}

function RawAnswerView({ result }: { result: Outcome<RawAnswer> }) {
  if (!result.ok) return <Failure error={result.error} />;
  const { functionCode, data, exception } = result.value;
  if (exception !== null) return <div className="device-error">{exceptionText(exception)}</div>;
  const bytes = bytesOfHex(data) ?? [];
  const decoded = decodeAnswer(functionCode, bytes);
  return (
    <div className="device-result">
      {decoded && <div>{decoded}</div>}
      <div>
        Bytes: <code>{bytes.length > 0 ? spacedHex(bytes) : '(none)'}</code>
      </div>
    </div>
  );
}

function IdentificationSection({ connected }: { connected: boolean }) {
  const device = useDeviceEntry();
  const [category, setCategory] = useState<IdCategory>('regular');
  const [busy, setBusy] = useState(false);
  const [identity, setIdentity] = useState<Outcome<Identification> | null>(null);
  const [serverId, setServerId] = useState<Outcome<ServerId> | null>(null);
  const run = async <T,>(call: () => Promise<T>) => {
    setBusy(true);
    try {
      await call();
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="device-section">
      <h3 className="section-title">Identification</h3>
      <div className="row gap6">
        <select aria-label="Identification objects" value={category} onChange={(e) => setCategory(e.target.value as IdCategory)}>
          {CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <button type="button" className="btn small accent" disabled={!connected || busy} onClick={() => void run(async () => setIdentity(await readIdentification(device, category, 0)))}>
          Read identification
        </button>
        <button type="button" className="btn small" disabled={!connected || busy} onClick={() => void run(async () => setServerId(await reportServerId(device)))}>
          Report server ID
        </button>
      </div>
      {identity && <IdentificationView result={identity} />}
      {serverId && <ServerIdView result={serverId} />}
    </section>
  );
}

function RawSection({ connected }: { connected: boolean }) {
  const device = useDeviceEntry();
  const [fc, setFc] = useState('3');
  const [data, setData] = useState('0000 0001');
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<Outcome<RawAnswer> | null>(null);
  const code = Number(fc);
  const validCode = Number.isInteger(code) && code >= 1 && code <= 127;
  const validData = bytesOfHex(data) !== null;
  const send = async () => {
    setBusy(true);
    try {
      setAnswer(await sendRawRequest(device, code, data));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="device-section">
      <h3 className="section-title">Raw request</h3>
      <form
        className="row gap6"
        onSubmit={(e) => {
          e.preventDefault();
          if (connected && validCode && validData && !busy) void send();
        }}
      >
        <label className="row gap4">
          FC
          <input style={{ width: 48 }} aria-label="Function code" aria-invalid={!validCode} value={fc} onChange={(e) => setFc(e.target.value)} />
        </label>
        <label className="row gap4 grow">
          Data
          <input className="grow mono" aria-label="Data (hex)" aria-invalid={!validData} placeholder="hex bytes, e.g. 0000 000A" value={data} onChange={(e) => setData(e.target.value)} />
        </label>
        <button type="submit" className="btn small accent" disabled={!connected || busy || !validCode || !validData}>
          Send
        </button>
      </form>
      {!validCode && <div className="device-error">Function code 1 to 127</div>}
      {validCode && !validData && <div className="device-error">Data must be pairs of hex digits</div>}
      {answer && <RawAnswerView result={answer} />}
    </section>
  );
}

/** Requests beyond reads and writes: who the device is, and any request typed by hand. */
export function DevicePanel() {
  const connected = useDevice((d) => d.connected);
  return (
    <div className="device-panel">
      {!connected && <div className="muted">Connect to a device to send requests</div>}
      <IdentificationSection connected={connected} />
      <RawSection connected={connected} />
    </div>
  );
}
