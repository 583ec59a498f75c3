import { useRef, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { copyText } from '../../lib/clipboard';
import { SerialLineFields, serialLinePatch, type SerialLine, type SerialLineStoreFields } from '../../components/SerialLineFields';
import { SerialPortSelect } from '../../components/SerialPortSelect';
import { RegisterCountFields } from './RegisterCountFields';
import { SlaveUnitField } from './SlaveUnitField';

const VIRTUAL = '\u0000virtual';
const LINE_FIELDS: SerialLineStoreFields = { baud: 'slaveRtuBaud', dataBits: 'slaveRtuDataBits', stopBits: 'slaveRtuStopBits', parity: 'slaveRtuParity' };

function PortSelect() {
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const virtual = useApp((s) => s.slaveRtuVirtualPort);
  const port = useApp((s) => s.slaveRtuPort);
  const ports = useApp((s) => s.serialPorts);
  return (
    <div className="field">
      <span className="label">Serial Port</span>
      <SerialPortSelect
        label="Serial Port"
        placeholder="Select port..."
        leading={[{ value: VIRTUAL, label: 'Virtual Port (PTY)' }]}
        value={virtual ? VIRTUAL : port}
        ports={ports}
        disabled={running}
        onChange={(v) => store.setState(v === VIRTUAL ? { slaveRtuVirtualPort: true, slaveRtuPort: '' } : { slaveRtuVirtualPort: false, slaveRtuPort: v })}
      />
    </div>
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
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const virtual = useApp((s) => s.slaveRtuVirtualPort);
  const path = useApp((s) => s.slaveVirtualPortPath);
  const baud = useApp((s) => s.slaveRtuBaud);
  const dataBits = useApp((s) => s.slaveRtuDataBits);
  const stopBits = useApp((s) => s.slaveRtuStopBits);
  const parity = useApp((s) => s.slaveRtuParity);
  const setLine = (p: Partial<SerialLine>) => store.setState(serialLinePatch(p, LINE_FIELDS));
  return (
    <section className="section">
      <h2 className="section-title">Slave RTU</h2>
      <PortSelect />
      {running && virtual && path !== '' && <VirtualPath path={path} />}
      <SerialLineFields line={{ baud, dataBits, stopBits, parity }} onChange={setLine} disabled={running || virtual} dimmed={virtual} />
      <SlaveUnitField />
      <RegisterCountFields />
    </section>
  );
}
