import { useApp } from '../../store/StoreContext';
import { Modal } from '../../components/Modal';
import { useUpdater } from '../update/UpdaterContext';
import { UpdateRow } from '../update/UpdateBanner';
import { ChartAttribution } from '../trend/ChartAttribution';

export function InfoPanel() {
  const updater = useUpdater();
  const theme = useApp((s) => s.theme);
  const setTheme = useApp((s) => s.setTheme);
  const setShowInfo = useApp((s) => s.setShowInfo);
  const version = useApp((s) => s.appVersion);
  const offer = useApp((s) => s.updateAvailable);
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
      <UpdateRow
        onCheck={() => void updater.check()}
        onInstall={() => {
          close();
          void offer?.downloadAndInstall();
        }}
      />
      <ChartAttribution />
      <button type="button" className="btn full" onClick={close}>
        Close
      </button>
    </Modal>
  );
}
