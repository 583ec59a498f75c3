import { useEffect, useState } from 'react';
import { useApp } from '../../store/store';
import { invoke } from '../../lib/wire';
import { Modal } from '../../components/Modal';
import { ChartAttribution } from '../trend/ChartAttribution';

let versionCache: string | null = null;

function useAppVersion(): string {
  const [version, setVersion] = useState(versionCache ?? '');
  useEffect(() => {
    if (versionCache !== null) return;
    invoke<unknown>('app_version').then(
      (v) => {
        versionCache = String(v ?? '');
        setVersion(versionCache);
      },
      (e) => console.warn('app_version failed:', e),
    );
  }, []);
  return version;
}

export function InfoPanel() {
  const theme = useApp((s) => s.theme);
  const setTheme = useApp((s) => s.setTheme);
  const setShowInfo = useApp((s) => s.setShowInfo);
  const version = useAppVersion();
  const close = () => setShowInfo(false);
  return (
    <Modal label="Application info" onClose={close} className="info-panel">
      <div className="info-title">
        <span className="info-name">Brimlet</span>
        <span className="info-version">v{version}</span>
      </div>
      <div className="info-text">
        <p>Read, write, and simulate Modbus devices over TCP.</p>
        <p>
          <b>Master Mode</b>
        </p>
        <p>Connect to a Modbus TCP device to poll registers.</p>
        <p>Add read blocks, click rows to write values.</p>
        <p>
          <b>Slave Mode</b>
        </p>
        <p>Run a Modbus TCP server to simulate a device.</p>
        <p>Load device templates, auto-simulate live data.</p>
      </div>
      <div className="info-row">
        <span className="label">Theme</span>
        <button type="button" className="btn small" onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}>
          {theme === 'dark' ? '☾ Dark' : '☀ Light'}
        </button>
      </div>
      <ChartAttribution />
      <button type="button" className="btn full" onClick={close}>
        Close
      </button>
    </Modal>
  );
}
