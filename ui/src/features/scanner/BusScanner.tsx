import { getAppStore, useApp } from '../../store/store';
import { invoke } from '../../lib/wire';
import { getMaster } from '../master/masterConnection';
import { NumberField } from '../../components/NumberField';
import { hex16 } from '../values/formatValue';
import type { ScannerFields } from '../../store/types';
import { busScan, pickBusUnit, stopBusScan } from './scanActions';
import './scanner.css';

const AREAS: { value: ScannerFields['busScanArea']; label: string }[] = [
  { value: 'holding', label: 'Holding' },
  { value: 'input', label: 'Input' },
  { value: 'coil', label: 'Coil' },
  { value: 'discrete', label: 'Discrete' },
];

function ResultTable() {
  const results = useApp((s) => s.busScanResults);
  if (results.length === 0) return null;
  const pick = (unitId: number) => void pickBusUnit(getAppStore(), getMaster(), invoke, unitId);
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

function ScannerSettings() {
  const scanning = useApp((s) => s.busScanning);
  const addr = useApp((s) => s.busScanAddr);
  const area = useApp((s) => s.busScanArea);
  const start = useApp((s) => s.busScanStart);
  const end = useApp((s) => s.busScanEnd);
  const set = getAppStore().getState();
  return (
    <div className="bus-settings">
      <div className="row2">
        <label className="field">
          <span className="label">Reg Addr</span>
          <NumberField value={addr} min={0} max={65535} disabled={scanning} onValue={set.setBusScanAddr} />
        </label>
        <label className="field">
          <span className="label">Area</span>
          <select value={area} disabled={scanning} onChange={(e) => set.setBusScanArea(e.target.value as ScannerFields['busScanArea'])}>
            {AREAS.map((a) => (
              <option key={a.value} value={a.value}>
                {a.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="row2">
        <label className="field">
          <span className="label">Start ID</span>
          <NumberField value={start} min={1} max={247} disabled={scanning} onValue={set.setBusScanStart} />
        </label>
        <label className="field">
          <span className="label">End ID</span>
          <NumberField value={end} min={1} max={247} disabled={scanning} onValue={set.setBusScanEnd} />
        </label>
      </div>
      {scanning ? (
        <button type="button" className="btn full stop-scan" onClick={() => void stopBusScan(invoke)}>
          Stop Scan
        </button>
      ) : (
        <button type="button" className="btn accent full" onClick={() => void busScan(getAppStore(), getMaster(), invoke)}>
          Scan Bus
        </button>
      )}
      <ResultTable />
    </div>
  );
}

/** Shown while an RTU connection opened on a port from the list is up. */
export function BusScanner() {
  const shown = useApp((s) => s.connected && !s.rtuPortManual && s.rtuPort !== '');
  const expanded = useApp((s) => s.showBusScanner);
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
          onClick={() => getAppStore().getState().setShowBusScanner((v) => !v)}
        >
          {expanded ? '−' : '+'}
        </button>
      </div>
      {expanded && <ScannerSettings />}
    </div>
  );
}
