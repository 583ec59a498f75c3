import { useRef, useState } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { copyText } from '../../lib/clipboard';
import { SerialLineFields, type SerialLine } from '../../components/SerialLineFields';
import { RegisterCountFields } from './RegisterCountFields';

const VIRTUAL = '\u0000virtual';

function PortSelect() {
  const running = useApp((s) => s.slaveRunning);
  const virtual = useApp((s) => s.slaveRtuVirtualPort);
  const port = useApp((s) => s.slaveRtuPort);
  const ports = useApp((s) => s.serialPorts);
  return (
    <label className="field">
      <span className="label">Serial Port</span>
      <select
        value={virtual ? VIRTUAL : port}
        disabled={running}
        onChange={(e) => {
          const v = e.target.value;
          getAppStore().setState(v === VIRTUAL ? { slaveRtuVirtualPort: true, slaveRtuPort: '' } : { slaveRtuVirtualPort: false, slaveRtuPort: v });
        }}
      >
        <option value={VIRTUAL}>Virtual Port (PTY)</option>
        <option value="">Select port...</option>
        {ports.map((p) => (
          <option key={p} value={p}>
            {p}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The virtual port's device path: one click selects all of it, "Copy" puts it on the clipboard. */
function VirtualPath({ path }: { path: string }) {
  const box = useRef<HTMLElement>(null);
  const [copied, setCopied] = useState(false);
  const selectAll = () => {
    const range = document.createRange();
    range.selectNodeContents(box.current!);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  };
  return (
    <div className="row gap6">
      <code ref={box} className="path-box grow" aria-label="Virtual port path" onClick={selectAll}>
        {path}
      </code>
      <button
        type="button"
        className="btn small"
        onClick={async () => {
          if (!(await copyText(path))) return;
          setCopied(true);
          setTimeout(() => setCopied(false), 1200);
        }}
      >
        {copied ? 'Copied' : 'Copy'}
      </button>
    </div>
  );
}

export function SlaveRtuForm() {
  const running = useApp((s) => s.slaveRunning);
  const virtual = useApp((s) => s.slaveRtuVirtualPort);
  const path = useApp((s) => s.slaveVirtualPortPath);
  const baud = useApp((s) => s.slaveRtuBaud);
  const dataBits = useApp((s) => s.slaveRtuDataBits);
  const stopBits = useApp((s) => s.slaveRtuStopBits);
  const parity = useApp((s) => s.slaveRtuParity);
  const setLine = (patch: Partial<SerialLine>) =>
    getAppStore().setState({
      ...(patch.baud !== undefined && { slaveRtuBaud: patch.baud }),
      ...(patch.dataBits !== undefined && { slaveRtuDataBits: patch.dataBits }),
      ...(patch.stopBits !== undefined && { slaveRtuStopBits: patch.stopBits }),
      ...(patch.parity !== undefined && { slaveRtuParity: patch.parity }),
    });
  return (
    <section className="section">
      <h2 className="section-title">Slave RTU</h2>
      <PortSelect />
      {running && virtual && path !== '' && <VirtualPath path={path} />}
      <SerialLineFields line={{ baud, dataBits, stopBits, parity }} onChange={setLine} disabled={running || virtual} dimmed={virtual} />
      <RegisterCountFields />
    </section>
  );
}
