import type { AppStore } from '../../store/store';
import type { DeviceStore } from '../devices/deviceStore';
import type { MasterConnection, Invoke } from '../master/masterConnection';
import { buildTags } from '../blocks/readBlock';
import { errorText } from '../../lib/wire';
import type { TcpFormValues } from './connectionTypes';
import { argumentKeys, recordKeys, requestSettingsOf } from './requestSettings';
import { rtuRequestSettings } from './profiles';

// No interval (0, empty, not a number) polls every second, and so does a negative one, which would
// otherwise poll as fast as the timer can fire.
function pollIntervalOf(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) && n > 0 ? n : 1000;
}

export async function tcpConnect(store: DeviceStore, master: MasterConnection, v: TcpFormValues): Promise<void> {
  const s = store.getState();
  const record = {
    host: String(v.host),
    port: Number(v.port),
    unit_id: Number(v.unitId),
    ...recordKeys(requestSettingsOf(v)),
    poll_interval_ms: pollIntervalOf(v.pollInterval),
    endianness: s.endianness,
  };
  store.log('info', `Connecting to ${record.host}:${record.port}…`);
  if (!(await master.connect(record))) return;
  const st = store.getState();
  store.log('rx', 'Connected');
  const tags = buildTags(st.blocks);
  master.startPolling(tags, record.poll_interval_ms);
  store.log('info', `Polling ${tags.length} registers (${st.blocks.length} blocks) every ${record.poll_interval_ms}ms`);
}

export async function rtuConnect(store: DeviceStore, master: MasterConnection, call: Invoke): Promise<void> {
  const s = store.getState();
  const port = s.rtuPort;
  if (port === '') {
    store.log('error', 'No serial port selected');
    return;
  }
  try {
    // Only the slave workspace's own virtual port is reached through the engine's virtual link; any
    // other typed path is opened as a serial port, and fails with the system's reason if it does not exist.
    const virtualPath = store.app.getState().slaveVirtualPortPath;
    if (s.rtuPortManual && virtualPath !== '' && port.trim() === virtualPath) {
      store.log('info', `Connecting virtual RTU ${port}…`);
      await call('connect_rtu_virtual', { unitId: s.rtuUnitId });
    } else {
      store.log('info', `Connecting RTU ${port} @ ${s.rtuBaud} baud…`);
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
    store.log('error', `RTU connect failed: ${errorText(e)}`);
    return;
  }
  const st = store.getState();
  store.log('rx', 'RTU connected');
  master.setConnected(true);
  const tags = buildTags(st.blocks);
  const interval = pollIntervalOf(st.rtuPollInterval);
  master.startPolling(tags, interval);
  store.log('info', `Polling ${tags.length} registers via RTU every ${interval}ms (timeout ${st.rtuTimeout}ms)`);
}

export async function disconnectAction(store: DeviceStore, master: MasterConnection): Promise<void> {
  if (store.getState().busScanning) master.disconnectedDuringScan = true;
  await master.disconnect();
  store.log('info', 'Disconnected');
}

export async function refreshSerialPorts(store: AppStore, call: Invoke): Promise<void> {
  try {
    const ports = await call('list_serial_ports');
    store.setState({ serialPorts: Array.isArray(ports) ? ports.map(String) : [] });
  } catch {
    store.setState({ serialPorts: [] });
  }
}
