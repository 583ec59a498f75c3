import type { CommandArgs } from '../../lib/commands';
import type { AppStore } from '../../store/store';
import type { BusScanResult, ScanResult } from './scanFields';
import type { Parity } from '../connection/connectionTypes';
import type { Invoke, MasterConnection } from '../master/masterConnection';
import { buildTags } from '../blocks/readBlock';
import { errorText } from '../../lib/wire';
import { disconnectAction, rtuConnect } from '../connection/actions';
import type { DeviceStore } from '../devices/deviceStore';

export const SCAN_PORT = 502;

function asList<T>(answer: unknown): T[] {
  return Array.isArray(answer) ? (answer as T[]) : [];
}

export async function networkScan(store: AppStore, call: Invoke): Promise<void> {
  const subnet = store.getState().scanSubnet;
  if (subnet === '') return;
  store.setState({ scanning: true, scanResults: [] });
  store.getState().addLog('info', `Scanning ${subnet}.0/24 on port ${SCAN_PORT}...`);
  try {
    const results = asList<ScanResult>(await call('scan_network', { subnet, port: SCAN_PORT }));
    store.setState({ scanResults: results });
    const found = results.filter((r) => r.port_open).length;
    store.getState().addLog('info', `Scan complete: ${found} devices found on port ${SCAN_PORT}`);
  } catch (e) {
    store.getState().addLog('error', `Scan failed: ${errorText(e)}`);
  }
  store.setState({ scanning: false });
}

/** Copies a found host into the TCP form; the transport stays as it is. */
export function pickNetworkHost(store: DeviceStore, ip: string): void {
  store.setState((s) => ({ tcpFormValues: { ...s.tcpFormValues, host: ip }, formKey: s.formKey + 1 }));
  store.log('info', `Selected ${ip}`);
}

interface DetectedLine {
  baud_rate: number;
  parity: Parity;
  stop_bits: number;
  data_bits: number;
}

function detectedLine(answer: unknown): DetectedLine | null {
  if (answer === null || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  const whole = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v > 0;
  if (!whole(a.baud_rate) || !whole(a.stop_bits) || !whole(a.data_bits)) return null;
  if (a.parity !== 'none' && a.parity !== 'even' && a.parity !== 'odd') return null;
  return a as unknown as DetectedLine;
}

export async function autoDetect(store: DeviceStore, call: Invoke): Promise<void> {
  const { rtuPort: port, rtuUnitId } = store.getState();
  if (port === '') return;
  store.setState({ autoDetecting: true });
  store.log('info', `Auto-detecting RTU on ${port}...`);
  try {
    const line = detectedLine(await call('auto_detect_rtu', { portName: port, unitId: rtuUnitId }));
    if (line) {
      store.setState({ rtuBaud: line.baud_rate, rtuParity: line.parity, rtuStopBits: line.stop_bits, rtuDataBits: line.data_bits });
      store.log('rx', `Detected: ${line.baud_rate} baud, ${line.parity} parity, ${line.stop_bits} stop`);
    } else {
      store.log('error', 'Auto-detect failed: no valid config found');
    }
  } catch (e) {
    store.log('error', `Auto-detect error: ${errorText(e)}`);
  }
  store.setState({ autoDetecting: false });
}

export type BusScanEnd = 'resume-polling' | 'stay-disconnected' | 'close-connection';

/**
 * What the end of a bus scan leaves behind. A user who disconnected meanwhile stays disconnected.
 * After "Stop Scan" the engine has dropped its client, so the interface closes its side too rather
 * than polling a connection that is gone.
 */
export function busScanEnd(flags: { disconnectedDuringScan: boolean; stopRequested: boolean }): BusScanEnd {
  if (flags.disconnectedDuringScan) return 'stay-disconnected';
  if (flags.stopRequested) return 'close-connection';
  return 'resume-polling';
}

async function runBusScan(store: DeviceStore, call: Invoke, args: CommandArgs<'scan_bus'>): Promise<{ found: number | null; failure: string | null }> {
  try {
    const results = asList<BusScanResult>(await call('scan_bus', args));
    store.setState({ busScanResults: results });
    return { found: results.length, failure: null };
  } catch (e) {
    return { found: null, failure: errorText(e) };
  }
}

export async function busScan(store: DeviceStore, master: MasterConnection, call: Invoke): Promise<void> {
  const s = store.getState();
  if (!s.connected) {
    store.log('error', 'Not connected — connect to a serial port first');
    return;
  }
  if (s.rtuPort === '' || s.rtuPortManual) {
    store.log('error', 'Select a real serial port for bus scanning');
    return;
  }
  const { busScanAddr, busScanArea, busScanStart, busScanEnd: end } = s;
  master.busScanStopRequested = false;
  store.setState({ busScanning: true, busScanResults: [] });
  store.log('info', `Scanning bus IDs ${busScanStart}–${end} (reg ${busScanAddr}, ${busScanArea})…`);
  master.stopPolling();
  // A read still running holds the engine's client, and the scan would find none.
  await master.whenIdle();

  // Stopped before it began (the engine's raised stop flag drops the client at its next use anyway),
  // or disconnected meanwhile: nothing to scan with.
  const { found, failure } = master.busScanStopRequested || master.disconnectedDuringScan
    ? { found: null, failure: null }
    : await runBusScan(store, call, { registerAddress: busScanAddr, registerArea: busScanArea, startId: busScanStart, endId: end });

  const outcome = busScanEnd({ disconnectedDuringScan: master.disconnectedDuringScan, stopRequested: master.busScanStopRequested });
  master.disconnectedDuringScan = false;
  master.busScanStopRequested = false;
  store.setState({ busScanning: false });
  const log = store.log;
  if (failure !== null) log('error', `Bus scan failed: ${failure}`);
  if (outcome === 'close-connection') {
    // Also closes the client when the stop came too late to end the scan.
    await master.disconnect();
    log('info', found === null ? 'Bus scan stopped — connection closed' : `Bus scan stopped: ${found} device(s) found — connection closed`);
    return;
  }
  if (found !== null) log('rx', `Bus scan complete: ${found} device(s) found`);
  if (outcome === 'resume-polling') {
    const st = store.getState();
    master.startPolling(buildTags(st.blocks), st.rtuPollInterval);
  }
}

export async function stopBusScan(master: MasterConnection, call: Invoke): Promise<void> {
  master.busScanStopRequested = true;
  try {
    await call('stop_scan_bus');
  } catch (e) {
    // The scan goes on and ends as any other.
    master.busScanStopRequested = false;
    console.error('stop_scan_bus failed:', e);
  }
}

/** Reconnects to the picked unit: the engine's client keeps the unit id it was opened with. */
export async function pickBusUnit(store: DeviceStore, master: MasterConnection, call: Invoke, unitId: number): Promise<void> {
  store.setState({ rtuUnitId: unitId });
  store.log('info', `Selected Unit ID ${unitId} — reconnecting…`);
  await disconnectAction(store, master);
  await rtuConnect(store, master, call);
  master.disconnectedDuringScan = false;
}
