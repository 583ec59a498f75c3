import type { AppStore } from '../../store/store';
import type { Invoke, Timers } from '../master/masterConnection';
import { followStore, type Teardown } from '../../store/follow';

export const SIM_VALUE_POLL_MS = 500;

/**
 * While a template is active and the slave runs, asks the engine for the simulated values every
 * 500 ms, whether or not the simulation runs. An answer that does not have one value per quantity
 * of the active template belongs to another profile the engine still holds, and is not shown.
 */
export function installSimValuePoll(store: AppStore, call: Invoke, timers: Pick<Timers, 'setInterval' | 'clearInterval'>): Teardown {
  return followStore(
    store,
    (s) => [s.activeProfile, s.slaveRunning],
    (s) => {
      const profile = s.activeProfile;
      if (profile === null || !s.slaveRunning) return;
      let live = true;
      const poll = async () => {
        let values: unknown;
        try {
          values = await call('sim_read_values');
        } catch {
          return; // "No profile loaded" until the template is loaded or started
        }
        if (!live || !Array.isArray(values) || values.length === 0 || values.length !== profile.registers.length) return;
        store.setState({ simValues: values as number[] });
      };
      const timer = timers.setInterval(() => void poll(), SIM_VALUE_POLL_MS);
      return () => {
        live = false;
        timers.clearInterval(timer);
      };
    },
  );
}
