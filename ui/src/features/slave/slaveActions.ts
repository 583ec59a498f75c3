import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import { errorText } from '../../lib/wire';
import { hex16 } from '../values/formatValue';
import { NO_SERIAL_PORT, SLAVE_STOPPED, sendStart, settingsProblem, startCommand } from './slaveStart';
import { loadIntoSlave } from '../templates/applyProfile';
import { unitArgs } from './unitArgs';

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
