import { describe, expect, test } from 'vitest';
import { makeTestStore } from './testStore';
import { clampSplit, isNarrow } from '../features/shell/layout';

describe('store at start', () => {
  test('an unknown stored theme falls back to the system preference and is written back', () => {
    const { store, storage, applied } = makeTestStore({ 'brimlet-theme': 'sepia' }, { prefersLight: false });
    expect(store.getState().theme).toBe('dark');
    expect(storage['brimlet-theme']).toBe('dark');
    expect(applied).toEqual(['dark']);
    store.getState().setTheme('light');
    expect(storage['brimlet-theme']).toBe('light');
  });

  test('a stored theme wins over the system preference and is not rewritten', () => {
    const { store, writes } = makeTestStore({ 'brimlet-theme': 'light' }, { prefersLight: false });
    expect(store.getState().theme).toBe('light');
    expect(writes).toEqual([]);
  });

  test('unreadable stored lists start empty; every documented default is in place', () => {
    const { store, device } = makeTestStore({ 'brimlet-conn-profiles': '{oops', 'brimlet-custom-templates': '"x"' }, { innerWidth: 767 });
    const s = { ...store.getState(), ...device.getState() };
    expect(s.connProfiles).toEqual([]);
    expect(s.customTemplates).toEqual([]);
    expect(s).toMatchObject({
      mode: 'master',
      isMobile: true,
      leftWidth: 260,
      rightWidth: 220,
      tableHeight: 300,
      bottomTab: 'log',
      tcpFormValues: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000 },
      busScanEnd: 247,
      slavePort: 5020,
      slavePollMs: 500,
      trendWindow: 60,
      simSpeed: 1000,
    });
    expect(s.blocks.map((b) => b.name)).toEqual(['Voltage', 'Current', 'Power', 'Power Quality', 'Temperature', 'Energy']);
    expect(s.customRegs).toEqual([{ name: 'Value', unit: '', description: '', initial: 0, min: 0, max: 65535, drift: 1, isCounter: false, counterRate: 0 }]);
  });
});

test('setters take a value or a function of the current value', () => {
  const { store, device } = makeTestStore();
  device.setBlocks((b) => b.slice(0, 2));
  expect(device.getState().blocks).toHaveLength(2);
  store.getState().setLeftWidth(300);
  expect(store.getState().leftWidth).toBe(300);
});

test('the active block tab follows the block list when blocks go away', () => {
  const { device } = makeTestStore();
  device.setActiveBlockTab(5);
  device.setBlocks((b) => b.slice(0, 5));
  expect(device.getState().activeBlockTab).toBe(4);
  device.setBlocks([]);
  expect(device.getState().activeBlockTab).toBe(0);
  device.setActiveBlockTab(3);
  expect(device.getState().activeBlockTab).toBe(0);
});

test.each([
  ['left', 260, -500, 0, 180],
  ['left', 260, 500, 0, 400],
  ['left', 260, 15, 0, 275],
  ['right', 220, 500, 0, 160],
  ['right', 220, -500, 0, 400],
  ['table', 300, 0, -1000, 80],
  ['table', 300, 0, 5000, 5300],
] as const)('dragging the %s splitter from %d by (%d, %d) gives %d', (side, start, dx, dy, expected) => {
  expect(clampSplit(side, start, dx, dy)).toBe(expected);
});

test('a held splitter moves its own panel from where it was taken, and lets go', () => {
  const { store } = makeTestStore();
  const s = store.getState();
  s.startDrag('table', 500, 400);
  s.dragTo(900, 450);
  expect(store.getState()).toMatchObject({ dragSide: 'table', tableHeight: 350, leftWidth: 260 });
  s.endDrag();
  s.dragTo(0, 0);
  expect(store.getState()).toMatchObject({ dragSide: null, tableHeight: 350 });
  s.startDrag('right', 1000, 0);
  s.dragTo(990, 0);
  expect(store.getState()).toMatchObject({ rightWidth: 230, tableHeight: 350 });
});

test('768 px is wide, 767 px narrow', () => {
  expect(isNarrow(768)).toBe(false);
  expect(isNarrow(767)).toBe(true);
});
