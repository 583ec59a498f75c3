import { createRoot, type Root } from 'react-dom/client';
import './styles/theme.css';
import './styles/app.css';
import './styles/slave.css';
import { CONNECTION_LOST, NOT_CONNECTED_TO_ENGINE, Wire, ipcUrl, type Invoke, type Listen } from './lib/wire';
import { EngineProvider } from './lib/EngineContext';
import { workerSocketFactory } from './lib/workerSocket';
import { createStorage, type Storage } from './lib/storage';
import { createMonitor } from './features/monitor/monitorStore';
import { MonitorProvider } from './features/monitor/MonitorContext';
import { createAppStore } from './store/store';
import { StoreProvider } from './store/StoreContext';
import { installThemeEffects } from './features/shell/themeEffects';
import { systemPrefersLight } from './features/shell/theme';
import { DeviceRegistry } from './features/devices/deviceRegistry';
import { DevicesProvider } from './features/devices/DeviceContext';
import { installWorkspacePersistence, restoreWorkspace, WORKSPACE_KEY } from './features/devices/workspace';
import { installEngineNotices } from './features/log/eventLines';
import { installSlaveMonitor } from './features/slave/slaveMonitor';
import { installTrafficFeed } from './features/log/trafficFeed';
import { installSimValuePoll } from './features/simulator/simValuePoll';
import { Updater } from './features/update/updater';
import { UpdaterProvider } from './features/update/UpdaterContext';
import { ErrorBoundary } from './features/shell/ErrorBoundary';
import { FailureView } from './features/shell/FailureView';
import { engineProblem } from './lib/engineReach';
import { Shell } from './features/shell/Shell';
import { syncEngineState } from './features/shell/engineSync';
import { installRecordingFeed, syncRecording } from './features/recording/recordingActions';

async function loadStorageSnapshot(wire: Wire, storage: Storage): Promise<void> {
  // Stored profiles must never be replaced by an empty list just because the engine was not reachable
  // yet, so a lost connection means "try again", while an engine error means "no stored data".
  for (;;) {
    const outcome = await storage.load();
    if (outcome !== CONNECTION_LOST && outcome !== NOT_CONNECTED_TO_ENGINE) return;
    await wire.whenOpen();
  }
}

/**
 * Until the interface is up, a connection to the engine that fails shows why (no engine at the
 * address, a refused token) with "Try again", instead of a blank window. The wire keeps trying on its
 * own; once it opens, start-up goes on and the interface replaces the failure view.
 */
function explainStartupFailures(root: Root, wire: () => Wire) {
  let active = true;
  let explained = false;
  const explain = async () => {
    const reason = (await engineProblem(window.location)) ?? 'the engine closed the connection';
    if (!active || wire().isOpen) return;
    console.warn('[startup]', reason);
    root.render(
      <FailureView title="Cannot connect to the engine" onRetry={explain}>
        {reason}
      </FailureView>,
    );
  };
  return {
    /** For the wire's onClose: explains the first of a run of failed attempts. */
    failed: () => {
      if (!active || explained) return;
      explained = true;
      void wire()
        .whenOpen()
        .then(() => (explained = false));
      void explain();
    },
    done: () => {
      active = false;
    },
  };
}

async function boot(): Promise<void> {
  const root = createRoot(document.getElementById('root')!);
  const startup = explainStartupFailures(root, () => wire);
  // Until the interface is up a lost engine is explained by the start-up view; after, by a banner.
  let linkEvents = { closed: startup.failed, opened: () => {} };
  const wire = new Wire({
    url: ipcUrl(window.location),
    createSocket: workerSocketFactory(),
    onClose: () => linkEvents.closed(),
    onOpen: () => linkEvents.opened(),
  });
  const invoke: Invoke = (cmd, ...args) => wire.invoke(cmd, ...args);
  const listen: Listen = (event, handler) => wire.listen(event, handler);
  const storage = createStorage(invoke);
  const storageGet = storage.get;
  const storageSet = storage.set;
  wire.start();
  await loadStorageSnapshot(wire, storage);
  startup.done();

  const store = createAppStore({
    storageGet,
    storageSet,
    prefersLight: systemPrefersLight(),
    innerWidth: window.innerWidth,
    now: () => Date.now(),
    confirm: (question) => window.confirm(question),
  });
  installThemeEffects(store, {
    storageGet,
    storageSet,
    applyTheme: (theme) => {
      document.documentElement.dataset.theme = theme;
    },
  });
  installEngineNotices((event, handler) => wire.listenBatch(event, handler), store);
  restoreWorkspace(store, storageGet);
  const devices = new DeviceRegistry(store, invoke);
  installWorkspacePersistence(store, storageSet, storageGet(WORKSPACE_KEY));
  const syncAll = () => {
    void syncEngineState(store, devices, invoke);
    for (const d of devices.all()) void syncRecording(d.store, d.call);
  };
  linkEvents = {
    closed: () => {
      devices.stopAllPolling();
      if (!store.getState().engineGone) store.setState({ engineGone: true });
    },
    opened: () => {
      store.setState({ engineGone: false });
      syncAll();
    },
  };
  installRecordingFeed(store, devices, (event, handler) => wire.listenBatch(event, handler));
  if (wire.isOpen) syncAll();
  else linkEvents.closed();
  const timers = { setInterval: (fn: () => void, ms: number) => setInterval(fn, ms), clearInterval: (h: unknown) => clearInterval(h as number) };
  installSlaveMonitor(store, invoke, listen, timers);
  installTrafficFeed(devices.traffic, listen);
  installSimValuePoll(store, invoke, timers);
  const monitor = createMonitor(invoke, listen);
  // After a restart for an update the page loads the new version's interface from the new process.
  const updater = new Updater(store, invoke, listen, () => void wire.whenOpen().then(() => window.location.reload()));
  void updater.start();

  root.render(
    <ErrorBoundary>
      <EngineProvider engine={{ invoke, listen }}>
        <StoreProvider store={store}>
          <DevicesProvider registry={devices}>
            <MonitorProvider monitor={monitor}>
              <UpdaterProvider updater={updater}>
                <Shell />
              </UpdaterProvider>
            </MonitorProvider>
          </DevicesProvider>
        </StoreProvider>
      </EngineProvider>
    </ErrorBoundary>,
  );
}

void boot();
