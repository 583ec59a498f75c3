import { useStore } from 'zustand';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useDeviceEntry } from '../devices/DeviceContext';
import { disconnectAction } from '../connection/actions';
import { handleSlaveStop } from '../slave/slaveActions';
import { HeaderUpdateButton } from '../update/UpdateBanner';
import { useEngine } from '../../lib/EngineContext';
import { InfoIcon, LogOutIcon } from './icons';

export function Header() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const mode = useApp((s) => s.mode);
  const device = useDeviceEntry();
  const masterConnected = useStore(device.store, (d) => d.connected);
  const slaveRunning = useApp((s) => s.slaveRunning);
  const active = mode === 'master' ? masterConnected : slaveRunning;
  const setShowInfo = useApp((s) => s.setShowInfo);
  return (
    <header className="app-header" data-window-drag="">
      <span className="app-title">Brimlet</span>
      <div className="header-actions">
        <HeaderUpdateButton />
        {active && (
          <button
            type="button"
            className="header-disconnect"
            aria-label="Disconnect"
            onClick={() => void (mode === 'master' ? disconnectAction(device.store, device.master) : handleSlaveStop(store, invoke))}
          >
            <LogOutIcon />
            Disconnect
          </button>
        )}
        <button type="button" className="icon-button" aria-label="Info" onClick={() => setShowInfo(true)}>
          <InfoIcon />
        </button>
      </div>
    </header>
  );
}
