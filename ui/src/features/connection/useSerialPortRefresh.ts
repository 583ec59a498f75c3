import { useEffect } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { refreshSerialPorts } from './actions';

/** Asks the engine for the serial ports whenever a workspace that shows them comes into view. */
export function useSerialPortRefresh(): void {
  const { invoke } = useEngine();
  const store = useAppStore();
  const mode = useApp((s) => s.mode);
  // A serial form on view in the master workspace: the active device's (or the one beside it).
  const transport = useApp((s) => (s.devices[s.activeDevice]?.transport === 'rtu' || (s.splitDevice !== null && s.devices[s.splitDevice]?.transport === 'rtu') ? 'rtu' : 'tcp'));
  const slaveTransport = useApp((s) => s.slaveTransport);
  useEffect(() => {
    if ((mode === 'master' && transport === 'rtu') || (mode === 'slave' && slaveTransport === 'rtu')) {
      void refreshSerialPorts(store, invoke);
    }
  }, [store, mode, transport, slaveTransport]);
}
