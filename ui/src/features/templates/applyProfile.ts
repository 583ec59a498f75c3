import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import type { SimDeviceProfile } from './templateTypes';
import { errorText } from '../../lib/wire';
import { templateRegisterCount, templateSize } from './deviceProfile';
import { NO_SERIAL_PORT, SLAVE_STOPPED, sendStart, settingsProblem, startCommand } from '../slave/slaveStart';

/**
 * The old slave was stopped and no new one runs: show it stopped, and end a simulation that would
 * otherwise go on writing into the old register store.
 */
async function slaveLost(store: AppStore, call: Invoke): Promise<void> {
  store.setState(SLAVE_STOPPED);
  try {
    await call('sim_stop');
  } catch {
    // Nothing more to stop.
  }
}

/**
 * Makes `template` the active profile and sizes the slave for it; while the slave runs, restarts it
 * when the size changes and loads the profile into the engine.
 */
export async function applyProfile(store: AppStore, call: Invoke, template: SimDeviceProfile): Promise<void> {
  const before = store.getState();
  const oldCount = before.slaveRegCount;
  const count = templateRegisterCount(template);
  store.setState({
    activeProfile: template,
    simRunning: false,
    slaveRegCount: count,
    simValues: template.registers.map((r) => r.initial),
  });
  if (!before.slaveRunning) return;

  if (count !== oldCount) {
    const problem = settingsProblem(store.getState(), count);
    if (problem !== null) {
      // Refused before anything is stopped: the old slave serves on.
      store.getState().addLog('error', `Slave restart failed: ${problem}`, 'slave');
      return;
    }
    await call('slave_stop').catch(() => {}); // never fails
    const command = startCommand(store.getState(), count);
    if (command === null) {
      store.getState().addLog('error', NO_SERIAL_PORT, 'slave');
      await slaveLost(store, call);
      return;
    }
    let result: unknown;
    try {
      result = await sendStart(call, command);
    } catch (e) {
      store.getState().addLog('error', `Slave restart failed: ${errorText(e)}`, 'slave');
      await slaveLost(store, call);
      return;
    }
    if (command.virtual) store.setState({ slaveVirtualPortPath: String(result) });
    store.getState().addLog('info', `Slave restarted with ${count} registers for profile`, 'slave');
  }

  await loadIntoSlave(store, call, template);
}

/** Has the running slave serve the template's start values at once, before any simulation runs. */
export async function loadIntoSlave(store: AppStore, call: Invoke, template: SimDeviceProfile): Promise<void> {
  try {
    await call('sim_load_profile', { profile: template });
  } catch (e) {
    store.getState().addLog('error', `Load profile failed: ${errorText(e)}`, 'slave');
    return;
  }
  store
    .getState()
    .addLog('info', `Loaded profile: ${template.manufacturer} ${template.model} (base ${template.baseAddress}, ${templateSize(template)} u16 regs)`, 'slave');
}
