import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { NumberField } from '../../components/NumberField';
import { hex16 } from '../values/formatValue';
import type { BusScanFields } from './scanFields';
import { busScan, pickBusUnit, stopBusScan } from './scanActions';
import './scanner.css';

const AREAS: { value: BusScanFields['busScanArea']; label: string }[] = [
  { value: 'holding', label: 'Holding' },
  { value: 'input', label: 'Input' },
  { value: 'coil', label: 'Coil' },
  { value: 'discrete', label: 'Discrete' },
];

function ResultTable() {
  const results = useDevice((d) => d.busScanResults);
  const { store, master, call } = useDeviceEntry();
  if (results.length === 0) return null;
  const pick = (unitId: number) => void pickBusUnit(store, master, call, unitId);
  return (
    <div className="bus-results">
      <table>
        <thead>
          <tr>
            <th className="right">ID</th>
            <th>Value</th>
            <th>Hex</th>
          </tr>
        </thead>
        <tbody>
          {results.map((r) => (
            <tr key={r.unit_id} tabIndex={0} onClick={() => pick(r.unit_id)} onKeyDown={(e) => e.key === 'Enter' && pick(r.unit_id)}>
              <td className="right">{r.unit_id}</td>
              <td>{r.value}</td>
              <td className="mono muted">0x{hex16(r.value)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

type NumberKey = 'busScanAddr' | 'busScanStart' | 'busScanEnd';

function NumberSetting({ label, field, min, max }: { label: string; field: NumberKey; min: number; max: number }) {
  const value = useDevice((d) => d[field]);
  const store = useDeviceEntry().store;
  const scanning = useDevice((d) => d.busScanning);
  return (
    <label className="field">
      <span className="label">{label}</span>
      <NumberField value={value} min={min} max={max} disabled={scanning} onValue={(n) => store.setState({ [field]: n })} />
    </label>
  );
}

function ScannerSettings() {
  const scanning = useDevice((d) => d.busScanning);
  const area = useDevice((d) => d.busScanArea);
  const { store, master, call } = useDeviceEntry();
  return (
    <div className="bus-settings">
      <div className="row2">
        <NumberSetting label="Reg Addr" field="busScanAddr" min={0} max={65535} />
        <label className="field">
          <span className="label">Area</span>
          <select value={area} disabled={scanning} onChange={(e) => store.setBusScanArea(e.target.value as BusScanFields['busScanArea'])}>
            {AREAS.map((a) => (
              <option key={a.value} value={a.value}>
                {a.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="row2">
        <NumberSetting label="Start ID" field="busScanStart" min={1} max={247} />
        <NumberSetting label="End ID" field="busScanEnd" min={1} max={247} />
      </div>
      {scanning ? (
        <button type="button" className="btn full stop-scan" onClick={() => void stopBusScan(master, call)}>
          Stop Scan
        </button>
      ) : (
        <button type="button" className="btn accent full" onClick={() => void busScan(store, master, call)}>
          Scan Bus
        </button>
      )}
      <ResultTable />
    </div>
  );
}

/** Shown while an RTU connection opened on a port from the list is up. */
export function BusScanner() {
  const shown = useDevice((d) => d.connected && !d.rtuPortManual && d.rtuPort !== '');
  const expanded = useDevice((d) => d.showBusScanner);
  const store = useDeviceEntry().store;
  if (!shown) return null;
  return (
    <div className="bus-scanner">
      <div className="section-head">
        <span className="section-title">Bus Scanner</span>
        <button
          type="button"
          className="mini"
          aria-expanded={expanded}
          aria-label={expanded ? 'Collapse bus scanner' : 'Expand bus scanner'}
          onClick={() => store.setShowBusScanner((v) => !v)}
        >
          {expanded ? '−' : '+'}
        </button>
      </div>
      {expanded && <ScannerSettings />}
    </div>
  );
}
