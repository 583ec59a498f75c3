import type { StoreApi } from 'zustand';
import type { AppStore } from '../../store/store';
import type { LogDirection } from '../log/activityLog';
import { settersFor } from '../../store/setters';
import { newDeviceState, type DeviceId, type DeviceSetters, type DeviceState } from './deviceFields';

/**
 * One device's part of the app store, with the shape of a store of its own: panels and actions work
 * on "their" device without knowing which one it is. The state lives in the app store under
 * `devices[id]`; reading, writing and subscribing go there.
 */
export type DeviceStore = StoreApi<DeviceState> &
  DeviceSetters & {
    readonly id: DeviceId;
    readonly app: AppStore;
    /** Adds an activity-log line marked as this device's. */
    log: (direction: LogDirection, message: string) => void;
  };

export function deviceStore(app: AppStore, id: DeviceId): DeviceStore {
  // A closed device keeps answering with its last state, so late replies land nowhere visible.
  let last: DeviceState = app.getState().devices[id] ?? newDeviceState(id);
  const getState = () => {
    const now = app.getState().devices[id];
    if (now !== undefined) last = now;
    return last;
  };
  const setState: StoreApi<DeviceState>['setState'] = (partial, replace) =>
    app.setState((s) => {
      const current = s.devices[id];
      if (current === undefined) return {};
      const change = typeof partial === 'function' ? partial(current) : partial;
      const next = replace ? (change as DeviceState) : { ...current, ...change };
      return { devices: { ...s.devices, [id]: next } };
    });
  const subscribe: StoreApi<DeviceState>['subscribe'] = (listener) =>
    app.subscribe((s, prev) => {
      const now = s.devices[id];
      const before = prev.devices[id];
      if (now !== undefined && now !== before) listener(now, before ?? now);
    });
  const { name: _name, ...fields } = getState();
  const setters = settersFor(fields, setState as never) as DeviceSetters;
  return {
    id,
    app,
    getState,
    getInitialState: getState,
    setState,
    subscribe,
    ...setters,
    log: (direction, message) => app.getState().addLog(direction, message, { device: id }),
  };
}
