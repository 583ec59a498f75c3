import { useEffect } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { invoke } from '../../lib/wire';
import { refreshSerialPorts } from './actions';

/** Asks the engine for the serial ports whenever a workspace that shows them comes into view. */
export function useSerialPortRefresh(): void {
  const mode = useApp((s) => s.mode);
  const transport = useApp((s) => s.transport);
  const slaveTransport = useApp((s) => s.slaveTransport);
  useEffect(() => {
    if ((mode === 'master' && transport === 'rtu') || (mode === 'slave' && slaveTransport === 'rtu')) {
      void refreshSerialPorts(getAppStore(), invoke);
    }
  }, [mode, transport, slaveTransport]);
}
