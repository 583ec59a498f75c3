import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { useDeviceEntry } from '../devices/DeviceContext';
import { networkScan, pickNetworkHost } from './scanActions';
import './scanner.css';

export function NetworkScanSection() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const subnet = useApp((s) => s.scanSubnet);
  const setSubnet = useApp((s) => s.setScanSubnet);
  const scanning = useApp((s) => s.scanning);
  const results = useApp((s) => s.scanResults);
  const open = results.filter((r) => r.port_open);
  const blocked = scanning || subnet === '';
  const device = useDeviceEntry().store;
  const scan = () => void networkScan(store, invoke);
  return (
    <section className="section scan-section">
      <h2 className="section-title">Network Scan</h2>
      <div className="row gap6">
        <input
          className="grow mono"
          aria-label="Subnet"
          placeholder="192.168.1"
          value={subnet}
          onChange={(e) => setSubnet(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && !blocked && scan()}
        />
        <button type="button" className="btn small" disabled={blocked} onClick={scan}>
          {scanning ? '...' : 'Scan'}
        </button>
      </div>
      {open.length > 0 && (
        <ul className="scan-hosts" aria-label="Hosts with port 502 open">
          {open.map((r) => (
            <li key={r.ip}>
              <button type="button" className="scan-host" onClick={() => pickNetworkHost(device, r.ip)}>
                <span className="mono accent">{r.ip}</span>
                <span className="muted">{r.hostname || 'unknown'}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
