import type { AppStore } from '../../store/store';
import { MasterConnection, installPollFollowsBlocks, type Invoke, type Timers } from '../master/masterConnection';
import { deviceStore, type DeviceStore } from './deviceStore';
import { installDeviceEffects } from './deviceEffects';
import type { DeviceId } from './deviceFields';
import type { CommandName } from '../../lib/commands';
import { createTrafficStore, dropTraffic, type TrafficStore } from '../log/trafficFeed';

/** One open device: its part of the store, its master connection and its engine calls. */
export interface DeviceEntry {
  readonly id: DeviceId;
  readonly store: DeviceStore;
  readonly master: MasterConnection;
  /** Invokes an engine command on this device's connection. */
  readonly call: Invoke;
}

interface Held extends DeviceEntry {
  stop: () => void;
}

/**
 * The master connections of the open devices, one per device, each talking to the engine under the
 * device's key as its connection name, so every device polls on its own. Follows the store: a device
 * that opens gets its connection, a device that closes is disconnected and forgotten.
 */
export class DeviceRegistry {
  private readonly held = new Map<DeviceId, Held>();
  /** The traffic of every device's connection, by the device's key. */
  readonly traffic: TrafficStore = createTrafficStore();
  private readonly stopFollowing: () => void;

  constructor(
    private readonly app: AppStore,
    private readonly invoke: Invoke,
    private readonly timers?: Timers,
    private readonly now: () => number = Date.now,
  ) {
    for (const id of app.getState().deviceOrder) this.get(id);
    this.stopFollowing = app.subscribe((s, prev) => {
      if (s.devices === prev.devices) return;
      for (const id of this.held.keys()) if (!(id in s.devices)) this.drop(id);
      for (const id of s.deviceOrder) if (!this.held.has(id)) this.get(id);
    });
  }

  get(id: DeviceId): DeviceEntry {
    const known = this.held.get(id);
    if (known) return known;
    const store = deviceStore(this.app, id);
    // Every call names this device's connection unless it names one itself.
    const call = ((cmd: CommandName, args?: Record<string, unknown>) =>
      (this.invoke as (cmd: CommandName, args: Record<string, unknown>) => Promise<unknown>)(
        cmd,
        args !== undefined && 'connection' in args ? args : { ...args, connection: id },
      )) as Invoke;
    const master = new MasterConnection(store, call, this.timers, id);
    const stopPolls = installPollFollowsBlocks(store, master);
    const stopEffects = installDeviceEffects(store, this.now);
    const entry: Held = { id, store, master, call, stop: () => (stopPolls(), stopEffects()) };
    this.held.set(id, entry);
    return entry;
  }

  /** Every open device's entry, in no particular order. */
  all(): DeviceEntry[] {
    return [...this.held.values()];
  }

  /** The device on view. */
  active(): DeviceEntry {
    return this.get(this.app.getState().activeDevice);
  }

  stopAllPolling(): void {
    for (const e of this.held.values()) e.master.stopPolling();
  }

  private drop(id: DeviceId): void {
    const entry = this.held.get(id);
    if (!entry) return;
    this.held.delete(id);
    entry.stop();
    dropTraffic(this.traffic, id);
    this.app.getState().dropDeviceLog(id);
    // Also when not connected: an attempt may still be under way in the engine.
    void entry.master.disconnect();
  }

  dispose(): void {
    this.stopFollowing();
    for (const e of this.held.values()) e.stop();
  }
}
