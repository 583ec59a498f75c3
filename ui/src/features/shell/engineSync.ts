import type { AppStore } from '../../store/store';
import type { AppState } from '../../store/types';
import type { Parity } from '../connection/connectionTypes';
import type { Invoke } from '../master/masterConnection';
import { FIRST_DEVICE, type DeviceState } from '../devices/deviceFields';
import type { DeviceEntry, DeviceRegistry } from '../devices/deviceRegistry';
import { buildTags } from '../blocks/readBlock';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { SLAVE_STOPPED } from '../slave/slaveStart';
import type { SlaveUnitEntry } from '../slave/UnitList';

/** The engine's answer to `engine_state`: what runs in it, whoever started it. */
export interface EngineState {
  master: { connected: boolean; transport: 'tcp' | 'rtu' | 'rtu_virtual' | null; config: Record<string, unknown> | null };
  slave: {
    running: boolean;
    transport: 'tcp' | 'rtu' | 'rtu_virtual' | null;
    address?: string;
    path?: string;
    registerCount?: number;
    unitId?: number | null;
    /** Masters connected to a TCP slave; null on a serial line. */
    clients?: number | null;
    /** The unit ids behind the port, each with its simulation; null with no slave. */
    units?: SlaveUnitEntry[] | null;
  };
  simulation: { running: boolean; profileId: string | null; tickMs: number | null };
  connections?: ConnectionInfo[];
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);

/** The master's form fields as the engine's running connection was set up. */
function masterFields(m: EngineState['master'], s: DeviceState): Partial<DeviceState> {
  const c = m.config ?? {};
  if (m.transport === 'tcp') {
    return {
      transport: 'tcp',
      tcpFormValues: {
        host: text(c.host, s.tcpFormValues.host),
        port: num(c.port, s.tcpFormValues.port),
        unitId: num(c.unit_id, s.tcpFormValues.unitId),
        pollInterval: num(c.poll_interval_ms, s.tcpFormValues.pollInterval),
        timeoutMs: num(c.timeout_ms, s.tcpFormValues.timeoutMs),
        retries: num(c.retries, s.tcpFormValues.retries),
        requestDelayMs: num(c.request_delay_ms, s.tcpFormValues.requestDelayMs),
        maxRegisters: num(c.max_registers, s.tcpFormValues.maxRegisters),
      },
      endianness: c.endianness === 'little' || c.endianness === 'swapped' ? c.endianness : 'big',
      formKey: s.formKey + 1,
    };
  }
  const serial = (c.serialConfig ?? {}) as Record<string, unknown>;
  return {
    transport: 'rtu',
    rtuPortManual: m.transport === 'rtu_virtual',
    rtuPort: m.transport === 'rtu_virtual' ? s.rtuPort : text(serial.port_name, s.rtuPort),
    rtuBaud: num(serial.baud_rate, s.rtuBaud),
    rtuDataBits: num(serial.data_bits, s.rtuDataBits),
    rtuStopBits: num(serial.stop_bits, s.rtuStopBits),
    rtuParity: (['none', 'even', 'odd'].includes(String(serial.parity)) ? serial.parity : s.rtuParity) as Parity,
    rtuUnitId: num(c.unitId, s.rtuUnitId),
    rtuTimeout: num(c.timeoutMs, s.rtuTimeout),
    rtuRetries: num(c.retries, s.rtuRetries),
    rtuRequestDelay: num(c.requestDelayMs, s.rtuRequestDelay),
    rtuMaxRegisters: num(c.maxRegisters, s.rtuMaxRegisters),
    ...(c.endianness === 'little' || c.endianness === 'swapped' || c.endianness === 'big' ? { endianness: c.endianness } : {}),
    formKey: s.formKey + 1,
  };
}

function slaveFields(sl: EngineState['slave'], s: AppState): Partial<AppState> {
  if (!sl.running) return s.slaveRunning ? SLAVE_STOPPED : {};
  const fields: Partial<AppState> = {
    slaveRunning: true,
    slaveRegCount: num(sl.registerCount, s.slaveRegCount),
    slaveClients: num(sl.clients, 0),
  };
  if (sl.transport === 'tcp') {
    const port = Number((sl.address ?? '').split(':').pop());
    return { ...fields, slaveTransport: 'tcp', slavePort: Number.isInteger(port) ? port : s.slavePort, slaveUnitId: num(sl.unitId, s.slaveUnitId) };
  }
  if (sl.transport === 'rtu_virtual') return { ...fields, slaveTransport: 'rtu', slaveRtuVirtualPort: true, slaveVirtualPortPath: sl.path ?? '' };
  return { ...fields, slaveTransport: 'rtu', slaveRtuVirtualPort: false, slaveRtuPort: sl.path ?? s.slaveRtuPort };
}

function simulationFields(sim: EngineState['simulation'], s: AppState): Partial<AppState> {
  if (!sim.running) return s.simRunning ? { simRunning: false } : {};
  const profile = [...BUILTIN_TEMPLATES, ...s.customTemplates].find((p) => p.id === sim.profileId) ?? s.activeProfile;
  return { simRunning: true, activeProfile: profile, simSpeed: num(sim.tickMs, s.simSpeed) };
}

/** What `engine_state` says about one named connection. */
interface ConnectionInfo {
  name: string;
  state: 'connected' | 'lost' | 'connecting' | 'disconnected';
}

/** Starts polling a device the engine holds a connection for, or stops one the engine no longer has. */
function followConnection(device: DeviceEntry, connectedInEngine: boolean, setup: Partial<DeviceState>): void {
  const { store, master } = device;
  const d = store.getState();
  if (connectedInEngine) {
    store.setState({ ...setup, connected: true, loading: false, error: null });
    if (!master.polling) {
      const st = store.getState();
      const interval = st.transport === 'tcp' ? st.tcpFormValues.pollInterval : st.rtuPollInterval;
      master.startPolling(buildTags(st.blocks), interval > 0 ? interval : 1000);
      store.log('info', "Sharing the engine's open connection");
    }
  } else if (d.connected) {
    master.stopPolling();
    store.setState({ connected: false, values: [], pollCount: 0 });
    store.log('info', 'The engine has no open connection');
  }
}

/**
 * Makes the page show what runs in the engine: after a reload, after the engine came back, or when
 * another page started something. A running master connection is shared: the device of the same
 * name polls it too.
 */
export async function syncEngineState(store: AppStore, devices: Pick<DeviceRegistry, 'get'>, call: Invoke): Promise<void> {
  let state: EngineState;
  try {
    state = await call('engine_state');
  } catch {
    return; // an engine without the command: the page keeps what it believes
  }
  const s = store.getState();
  store.setState({ ...slaveFields(state.slave, s), ...simulationFields(state.simulation, s) });
  const named = new Map((Array.isArray(state.connections) ? state.connections : []).map((c) => [c.name, c.state]));
  for (const id of store.getState().deviceOrder) {
    const device = devices.get(id);
    if (id === FIRST_DEVICE) {
      followConnection(device, state.master.connected, state.master.connected ? masterFields(state.master, device.store.getState()) : {});
    } else {
      const engineState = named.get(id);
      followConnection(device, engineState === 'connected' || engineState === 'lost', {});
    }
  }
}
