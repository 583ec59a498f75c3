import { createRoot } from 'react-dom/client';
import './styles/theme.css';
import './styles/app.css';
import './styles/slave.css';
import { CONNECTION_LOST, NOT_CONNECTED_TO_ENGINE, Wire, installWire, invoke, ipcUrl, listen } from './lib/wire';
import { workerSocketFactory } from './lib/workerSocket';
import { loadStorage, storageGet, storageSet } from './lib/storage';
import { createAppStore, installAppStore } from './store/store';
import { installStoreEffects } from './store/effects';
import { systemPrefersLight } from './store/theme';
import { MasterConnection, installMaster } from './features/master/masterConnection';
import { installSlaveMonitor } from './features/slave/slaveMonitor';
import { installSimValuePoll } from './features/simulator/simValuePoll';
import { Updater, installUpdater } from './features/update/updater';
import { ErrorBoundary } from './features/shell/ErrorBoundary';
import { Shell } from './features/shell/Shell';

async function loadStorageSnapshot(wire: Wire): Promise<void> {
  // Stored profiles must never be replaced by an empty list just because the engine was not reachable
  // yet, so a lost connection means "try again", while an engine error means "no stored data".
  for (;;) {
    const outcome = await loadStorage();
    if (outcome !== CONNECTION_LOST && outcome !== NOT_CONNECTED_TO_ENGINE) return;
    await wire.whenOpen();
  }
}

async function boot(): Promise<void> {
  const wire = new Wire({ url: ipcUrl(window.location), createSocket: workerSocketFactory() });
  installWire(wire);
  wire.start();
  await loadStorageSnapshot(wire);

  const store = createAppStore({
    storageGet,
    storageSet,
    prefersLight: systemPrefersLight(),
    innerWidth: window.innerWidth,
    now: () => Date.now(),
  });
  installAppStore(store);
  installStoreEffects(store, {
    storageGet,
    storageSet,
    applyTheme: (theme) => {
      document.documentElement.dataset.theme = theme;
    },
  });
  installMaster(new MasterConnection(store, invoke));
  const timers = { setInterval: (fn: () => void, ms: number) => setInterval(fn, ms), clearInterval: (h: unknown) => clearInterval(h as number) };
  installSlaveMonitor(store, invoke, listen, timers);
  installSimValuePoll(store, invoke, timers);
  // After a restart for an update the page loads the new version's interface from the new process.
  const updater = new Updater(store, invoke, listen, () => void wire.whenOpen().then(() => window.location.reload()));
  installUpdater(updater);
  void updater.start();

  createRoot(document.getElementById('root')!).render(
    <ErrorBoundary>
      <Shell />
    </ErrorBoundary>,
  );
}

void boot();
