import type { Slice } from '../../store/slice';
import { FIRST_DEVICE, freeDeviceId, freeDeviceName, movedOrder, newDeviceState, type DevicesSlice } from './deviceFields';

export const createDevicesSlice: Slice<DevicesSlice> = (set, get) => ({
  devices: { [FIRST_DEVICE]: newDeviceState('Device 1') },
  deviceOrder: [FIRST_DEVICE],
  activeDevice: FIRST_DEVICE,
  splitDevice: null,
  draggedDevice: null,
  setDraggedDevice: (id) => set({ draggedDevice: id }),
  addDevice: (state) => {
    const s = get();
    const id = freeDeviceId(s.devices);
    const device = { ...newDeviceState(freeDeviceName(s.devices)), ...state };
    set({ devices: { ...s.devices, [id]: device }, deviceOrder: [...s.deviceOrder, id], activeDevice: id });
    return id;
  },
  renameDevice: (id, name) => {
    const trimmed = name.trim();
    const d = get().devices[id];
    if (!d || trimmed === '' || trimmed === d.name) return;
    set((s) => ({ devices: { ...s.devices, [id]: { ...d, name: trimmed } } }));
  },
  closeDevice: (id) => {
    const s = get();
    if (!(id in s.devices) || s.deviceOrder.length <= 1) return;
    const at = s.deviceOrder.indexOf(id);
    const order = s.deviceOrder.filter((d) => d !== id);
    const devices = { ...s.devices };
    delete devices[id];
    let split = s.splitDevice === id ? null : s.splitDevice;
    let active = s.activeDevice;
    if (active === id) active = split ?? order[Math.min(at, order.length - 1)];
    if (split === active) split = null;
    set({ devices, deviceOrder: order, activeDevice: active, splitDevice: split });
  },
  moveDevice: (id, index) => set((s) => ({ deviceOrder: movedOrder(s.deviceOrder, id, index) })),
  showDevice: (id) =>
    set((s) => {
      if (!(id in s.devices)) return {};
      // Choosing the device shown beside the active one swaps the two sides.
      return { activeDevice: id, splitDevice: s.splitDevice === id ? s.activeDevice : s.splitDevice };
    }),
  splitWith: (id) =>
    set((s) => {
      if (id === null || !(id in s.devices)) return { splitDevice: null };
      if (id !== s.activeDevice) return { splitDevice: id };
      // Splitting the active device puts the next tab beside it.
      const other = s.deviceOrder.find((d) => d !== id);
      return { splitDevice: other ?? null };
    }),
  toggleSplit: () => {
    const s = get();
    s.splitWith(s.splitDevice !== null ? null : s.activeDevice);
  },
});
