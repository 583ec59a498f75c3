import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import { errorText } from '../../lib/wire';
import { hex16 } from '../values/formatValue';
import { NO_SERIAL_PORT, SLAVE_STOPPED, sendStart, settingsProblem, startCommand } from './slaveStart';
import { loadIntoSlave } from '../templates/applyProfile';
import { unitArgs } from './unitArgs';
import { CELL_LABELS, type TableArea } from './slaveTables';
import type { SimDeviceProfile } from '../templates/templateTypes';
import { templateLabel } from '../templates/deviceProfile';

export async function handleSlaveStart(store: AppStore, call: Invoke): Promise<void> {
  const s = store.getState();
  const count = s.slaveRegCount;
  const command = startCommand(s, count);
  if (command === null) {
    s.addLog('error', NO_SERIAL_PORT, 'slave');
    return;
  }
  const problem = settingsProblem(s, count);
  if (problem !== null) {
    s.addLog('error', `Slave start failed: ${problem}`, 'slave');
    return;
  }
  let result: unknown;
  try {
    result = await sendStart(call, command);
  } catch (e) {
    store.getState().addLog('error', `Slave start failed: ${errorText(e)}`, 'slave');
    return;
  }
  store.getState().addLog('info', command.startLine(result), 'slave');
  store.setState({ slaveRunning: true, ...(command.virtual ? { slaveVirtualPortPath: String(result) } : {}) });
  // A template in use is served from the start, not as zeros until its simulation plays.
  const template = store.getState().activeProfile;
  if (template !== null) await loadIntoSlave(store, call, template);
  try {
    const regs = await call('slave_read_registers', { start: 0, count });
    store.setState({ slaveRegs: regs });
  } catch (e) {
    store.getState().addLog('error', `Slave start failed: ${errorText(e)}`, 'slave');
  }
}

export async function handleSlaveStop(store: AppStore, call: Invoke): Promise<void> {
  // A simulation that went on would keep writing into the old register store.
  if (store.getState().simRunning) {
    try {
      await call('sim_stop');
    } catch {
      // The slave is stopped all the same.
    }
  }
  try {
    await call('slave_stop');
  } catch (e) {
    store.getState().addLog('error', `Slave stop failed: ${errorText(e)}`, 'slave');
    return;
  }
  store.setState(SLAVE_STOPPED);
  store.getState().addLog('info', 'Slave server stopped', 'slave');
}

export async function handleSlaveRegWrite(store: AppStore, call: Invoke, address: number, value: number): Promise<void> {
  try {
    await call('slave_write_register', { address, value, ...unitArgs(store.getState().slaveUnit) });
  } catch (e) {
    store.getState().addLog('error', `Write reg ${address} failed: ${errorText(e)}`, 'slave');
    return;
  }
  const s = store.getState();
  // Shown at once rather than at the next read-back.
  if (address < s.slaveRegs.length) {
    const regs = s.slaveRegs.slice();
    regs[address] = value;
    store.setState({ slaveRegs: regs });
  }
  s.addLog('tx', `Local write reg ${address} = ${value} (0x${hex16(value)})`, 'slave');
}

/** Writes one value of a template's table; returns whether the slave took it. */
export async function writeSlaveTable(store: AppStore, call: Invoke, area: TableArea, address: number, value: number, unit: number | null): Promise<boolean> {
  try {
    await call('slave_write_table', { area, address, value, ...unitArgs(unit) });
  } catch (e) {
    store.getState().addLog('error', `Write ${CELL_LABELS[area].toLowerCase()} ${address} failed: ${errorText(e)}`, 'slave');
    return false;
  }
  store.getState().addLog('tx', `Local write ${CELL_LABELS[area].toLowerCase()} ${address} = ${value}`, 'slave');
  return true;
}

/** Adds a unit behind the slave's port serving `profile`, and shows it; returns why it was refused, or null. */
export async function addSlaveUnit(store: AppStore, call: Invoke, unit: number, profile: SimDeviceProfile): Promise<string | null> {
  try {
    await call('slave_add_unit', { unit, profile });
  } catch (e) {
    return errorText(e);
  }
  store.getState().addLog('info', `Unit ${unit} added: ${templateLabel(profile)}`, 'slave');
  store.setState({ slaveUnit: unit });
  return null;
}

/**
 * Plays or pauses the simulation of a unit added behind the slave's port, at the workspace's tick
 * period; returns why it was refused, or null.
 */
export async function toggleUnitSimulation(store: AppStore, call: Invoke, unit: number, profile: SimDeviceProfile, running: boolean): Promise<string | null> {
  const speed = store.getState().simSpeed;
  try {
    if (running) await call('sim_stop', { unit });
    else await call('sim_start', { profile, intervalMs: speed, unit });
  } catch (e) {
    return errorText(e);
  }
  store.getState().addLog('info', running ? `Unit ${unit}: simulation paused` : `Unit ${unit}: simulation started (${speed}ms tick)`, 'slave');
  return null;
}

/** Removes a unit added behind the slave's port; returns why it was refused, or null. */
export async function removeSlaveUnit(store: AppStore, call: Invoke, unit: number): Promise<string | null> {
  try {
    await call('slave_remove_unit', { unit });
  } catch (e) {
    return errorText(e);
  }
  if (store.getState().slaveUnit === unit) store.setState({ slaveUnit: null });
  store.getState().addLog('info', `Unit ${unit} removed`, 'slave');
  return null;
}
