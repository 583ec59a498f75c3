import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice, StoreEnv } from '../../store/slice';
import type { DeviceId, DeviceState } from '../devices/deviceFields';
import { buildCurrentProfile, deviceFieldsOfProfile, PROFILES_KEY, readStoredProfiles } from './profiles';
import type { ConnectionProfile } from './connectionTypes';

export interface ProfilesFields {
  connProfiles: ConnectionProfile[];
  /** Serial port names from the engine, shared by every serial form. */
  serialPorts: string[];
}

export interface ProfileActions {
  /** Saves the device's settings under `name`; the device is then attached to that profile. */
  saveProfileAs: (device: string, name: string) => void;
  saveProfileChanges: (device: string) => void;
  loadProfile: (device: string, name: string) => void;
  deleteProfile: (name: string) => void;
}

export type ProfilesSlice = ProfilesFields & SettersOf<ProfilesFields> & ProfileActions;

export const createProfilesSlice =
  (env: StoreEnv): Slice<ProfilesSlice> =>
  (set, get) => {
    const fields = { connProfiles: readStoredProfiles(env.storageGet(PROFILES_KEY)), serialPorts: [] as string[] };
    const store = (list: ProfilesSlice['connProfiles']) => env.storageSet(PROFILES_KEY, JSON.stringify(list));
    const updateDevice = (id: DeviceId, change: (d: DeviceState) => Partial<DeviceState>) =>
      set((s) => (s.devices[id] ? { devices: { ...s.devices, [id]: { ...s.devices[id], ...change(s.devices[id]) } } } : {}));
    const saveProfileAs = (id: DeviceId, rawName: string) => {
      const name = rawName.trim();
      const device = get().devices[id];
      if (name === '' || !device) return;
      const profile = { ...buildCurrentProfile(device), name };
      const list = get().connProfiles.filter((p) => p.name !== name).concat(profile);
      store(list);
      set({ connProfiles: list });
      updateDevice(id, () => ({ activeConnProfile: name, profileDirty: false }));
    };
    return {
      ...fields,
      ...settersFor(fields, set),
      saveProfileAs,
      saveProfileChanges: (id) => {
        const name = get().devices[id]?.activeConnProfile ?? null;
        if (name !== null) saveProfileAs(id, name);
      },
      loadProfile: (id, name) => {
        const p = get().connProfiles.find((x) => x.name === name);
        if (!p) return;
        updateDevice(id, (d) => ({ ...deviceFieldsOfProfile(p), activeConnProfile: p.name, profileDirty: false, formKey: d.formKey + 1 }));
      },
      deleteProfile: (name) => {
        if (!env.confirm(`Delete the profile "${name}"?`)) return;
        const list = get().connProfiles.filter((p) => p.name !== name);
        store(list);
        set((s) => {
          const devices = { ...s.devices };
          for (const [id, d] of Object.entries(devices)) if (d.activeConnProfile === name) devices[id] = { ...d, activeConnProfile: null, profileDirty: false };
          return { connProfiles: list, devices };
        });
      },
    };
  };
