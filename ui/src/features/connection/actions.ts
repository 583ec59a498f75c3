import type { AppStore } from '../../store/store';
import type { MasterConnection, Invoke } from '../master/masterConnection';
import { buildTags } from '../blocks/readBlock';
import { errorText } from '../../lib/wire';
import type { TcpFormValues } from '../../store/types';
import { argumentKeys, recordKeys, requestSettingsOf } from './requestSettings';
import { rtuRequestSettings } from './profiles';

/** Raised when the user disconnects while a bus scan runs; the scan's end then leaves polling off. */
export const scanFlags = { disconnectedDuringScan: false };

// No interval (0, empty, not a number) polls every second, and so does a negative one, which would
// otherwise poll as fast as the timer can fire.
function pollIntervalOf(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) && n > 0 ? n : 1000;
}

export async function tcpConnect(store: AppStore, master: MasterConnection, v: TcpFormValues): Promise<void> {
  const s = store.getState();
  const record = {
    host: String(v.host),
    port: Number(v.port),
    unit_id: Number(v.unitId),
    ...recordKeys(requestSettingsOf(v)),
    poll_interval_ms: pollIntervalOf(v.pollInterval),
    endianness: s.endianness,
  };
  s.addLog('info', `Connecting to ${record.host}:${record.port}…`);
  if (!(await master.connect(record))) return;
  const st = store.getState();
  st.addLog('rx', 'Connected');
  const tags = buildTags(st.blocks);
  master.startPolling(tags, record.poll_interval_ms);
  st.addLog('info', `Polling ${tags.length} registers (${st.blocks.length} blocks) every ${record.poll_interval_ms}ms`);
}

export async function rtuConnect(store: AppStore, master: MasterConnection, call: Invoke): Promise<void> {
  const s = store.getState();
  const port = s.rtuPort;
  if (port === '') {
    s.addLog('error', 'No serial port selected');
    return;
  }
  try {
    // Only the slave workspace's own virtual port is reached through the engine's virtual link; any
    // other typed path is opened as a serial port, and fails with the system's reason if it does not exist.
    if (s.rtuPortManual && s.slaveVirtualPortPath !== '' && port.trim() === s.slaveVirtualPortPath) {
      s.addLog('info', `Connecting virtual RTU ${port}…`);
      await call('connect_rtu_virtual', { unitId: s.rtuUnitId });
    } else {
      s.addLog('info', `Connecting RTU ${port} @ ${s.rtuBaud} baud…`);
      await call('connect_rtu', {
        serialConfig: {
          port_name: port.trim(),
          baud_rate: s.rtuBaud,
          data_bits: s.rtuDataBits,
          stop_bits: s.rtuStopBits,
          parity: s.rtuParity,
        },
        unitId: s.rtuUnitId,
        ...argumentKeys(rtuRequestSettings(s)),
        endianness: s.endianness,
        traffic: true,
      });
    }
  } catch (e) {
    store.getState().addLog('error', `RTU connect failed: ${errorText(e)}`);
    return;
  }
  const st = store.getState();
  st.addLog('rx', 'RTU connected');
  master.setConnected(true);
  const tags = buildTags(st.blocks);
  const interval = pollIntervalOf(st.rtuPollInterval);
  master.startPolling(tags, interval);
  st.addLog('info', `Polling ${tags.length} registers via RTU every ${interval}ms (timeout ${st.rtuTimeout}ms)`);
}

export async function disconnectAction(store: AppStore, master: MasterConnection): Promise<void> {
  if (store.getState().busScanning) scanFlags.disconnectedDuringScan = true;
  await master.disconnect();
  store.getState().addLog('info', 'Disconnected');
}

export async function refreshSerialPorts(store: AppStore, call: Invoke): Promise<void> {
  try {
    const ports = await call('list_serial_ports');
    store.setState({ serialPorts: Array.isArray(ports) ? ports.map(String) : [] });
  } catch {
    store.setState({ serialPorts: [] });
  }
}
