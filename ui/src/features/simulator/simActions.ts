import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import { errorText } from '../../lib/wire';

/** Play or pause the simulation of the active template; nothing unless a template is active and the slave runs. */
export async function toggleSimulation(store: AppStore, call: Invoke): Promise<void> {
  const s = store.getState();
  if (s.activeProfile === null || !s.slaveRunning) return;
  if (s.simRunning) {
    try {
      await call('sim_stop');
    } catch (e) {
      store.getState().addLog('error', `Sim stop failed: ${errorText(e)}`, 'slave');
      return;
    }
    store.setState({ simRunning: false });
    store.getState().addLog('info', 'Simulation paused', 'slave');
    return;
  }
  const speed = s.simSpeed;
  try {
    await call('sim_start', { profile: s.activeProfile, intervalMs: speed });
  } catch (e) {
    store.getState().addLog('error', `Sim start failed: ${errorText(e)}`, 'slave');
    return;
  }
  store.setState({ simRunning: true });
  store.getState().addLog('info', `Simulation started (${speed}ms tick)`, 'slave');
}

/** Locks or unlocks quantity `index` against simulated changes; a refusal leaves the button as it was. */
export async function toggleLock(store: AppStore, call: Invoke, index: number): Promise<void> {
  const locked = !store.getState().lockedRegs.has(index);
  try {
    await call('sim_lock_register', { registerIndex: index, locked });
  } catch {
    return;
  }
  store.setState((s) => {
    const next = new Set(s.lockedRegs);
    if (locked) next.add(index);
    else next.delete(index);
    return { lockedRegs: next };
  });
}
