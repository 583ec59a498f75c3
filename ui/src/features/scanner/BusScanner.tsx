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

type NumberKey = 'busScanAddr' | 'busScanStart' | 'busScanEnd';

function NumberSetting({ label, field, min, max }: { label: string; field: NumberKey; min: number; max: number }) {
  const value = useApp((s) => s[field]);
  const scanning = useApp((s) => s.busScanning);
  return (
    <label className="field">
      <span className="label">{label}</span>
      <NumberField value={value} min={min} max={max} disabled={scanning} onValue={(n) => getAppStore().setState({ [field]: n })} />
    </label>
  );
}

function ScannerSettings() {
  const scanning = useApp((s) => s.busScanning);
  const area = useApp((s) => s.busScanArea);
  return (
    <div className="bus-settings">
      <div className="row2">
        <NumberSetting label="Reg Addr" field="busScanAddr" min={0} max={65535} />
        <label className="field">
          <span className="label">Area</span>
          <select value={area} disabled={scanning} onChange={(e) => getAppStore().getState().setBusScanArea(e.target.value as ScannerFields['busScanArea'])}>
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
