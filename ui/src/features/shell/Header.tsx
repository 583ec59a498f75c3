import { useApp, getAppStore } from '../../store/store';
import { getMaster } from '../master/masterConnection';
import { disconnectAction } from '../connection/actions';
import { handleSlaveStop } from '../slave/slaveActions';
import { HeaderUpdateButton } from '../update/UpdateBanner';
import { invoke } from '../../lib/wire';
import { InfoIcon, LogOutIcon } from './icons';

export function Header() {
  const mode = useApp((s) => s.mode);
  const active = useApp((s) => (s.mode === 'master' ? s.connected : s.slaveRunning));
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
            onClick={() => void (mode === 'master' ? disconnectAction(getAppStore(), getMaster()) : handleSlaveStop(getAppStore(), invoke))}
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
