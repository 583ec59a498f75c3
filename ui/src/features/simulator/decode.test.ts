import { describe, expect, test } from 'vitest';
import { decodePlaced, decodeProfile, liveValueText, wordsToCounter, wordsToFloat32 } from './decode';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import type { SimDeviceProfile, SimRegisterDef } from '../templates/templateTypes';

const en = (n: number) => n.toLocaleString('en-US', { maximumFractionDigits: 0 });
const q = (over: Partial<SimRegisterDef>): SimRegisterDef => ({
  name: 'Q',
  unit: '',
  description: '',
  initial: 0,
  min: 0,
  max: 1,
  drift: 1,
  isCounter: false,
  counterRate: 0,
  ...over,
});
const profile = (registers: SimRegisterDef[], baseAddress = 0): SimDeviceProfile => ({
  id: 't',
  manufacturer: 'M',
  model: 'X',
  description: '',
  baseAddress,
  registers,
});

describe('decoding the slave registers of a template', () => {
  test('floats and counters, with their raw words, types and units', () => {
    const p = profile([q({ name: 'P', unit: 'W' }), q({ name: 'E', unit: 'kWh', isCounter: true, drift: 0 })], 10);
    const regs: number[] = [];
    regs[10] = 0x43e6;
    regs[11] = 0x6666;
    regs[12] = 0;
    regs[13] = 0;
    regs[14] = 0;
    regs[15] = 0x00b9;
    expect(decodeProfile(p, regs, en)).toEqual([
      { index: 0, name: 'P', address: 10, rawHex: '43E6 6666', decimal: '17382, 26214', type: 'Float32 BE', decoded: '460.8 W' },
      { index: 1, name: 'E', address: 12, rawHex: '0000 0000 0000 00B9', decimal: '0, 0, 0, 185', type: 'UInt64 Counter BE', decoded: '185 kWh' },
    ]);
  });

  test.each([
    ['a third word of 0x8000 still reads positive', [0, 0, 0x8000, 0], 2 ** 31],
    ['all four words count', [1, 2, 3, 4], 1 * 2 ** 48 + 2 * 2 ** 32 + 3 * 65536 + 4],
  ])('counter: %s', (_, words, value) => {
    expect(wordsToCounter(words)).toBe(value);
  });

  test('a quantity past the end of the registers read shows zeros with its decimal places', () => {
    const rows = decodeProfile(profile([q({ drift: 0.05, unit: 'bar' })], 98), [1, 2], en);
    expect(rows[0]).toMatchObject({ rawHex: '0000 0000', decimal: '0, 0', decoded: '0.00 bar' });
  });

  test('decimal places follow the drift: PM5560 frequency with 3, currents with 1, THD with 1', () => {
    const pm = BUILTIN_TEMPLATES[0];
    const regs = new Array(pm.baseAddress + 36).fill(0);
    const byName = Object.fromEntries(decodeProfile(pm, regs, en).map((r) => [r.name, r.decoded]));
    expect(byName.Frequency).toBe('0.000 Hz');
    expect(byName.Current_L1).toBe('0.0 A');
    expect(byName.Power_Factor).toBe('0.000');
    expect(byName.Energy_Import).toBe('0 kWh');
    expect(wordsToFloat32(0x3f80, 0)).toBe(1);
  });

  test('live values: counters rounded down with digit grouping, others with their decimals, missing ones as a dash', () => {
    expect(liveValueText(q({ isCounter: true, unit: 'kWh' }), 1587329.97, en)).toBe('1,587,329 kWh');
    expect(liveValueText(q({ drift: 0.002, unit: 'Hz' }), 50.0004, en)).toBe('50.000 Hz');
    expect(liveValueText(q({ drift: 0.05 }), 1.234, en)).toBe('1.23');
    expect(liveValueText(q({}), undefined, en)).toBe('—');
  });
});

describe('decodePlaced', () => {
  const profile = {
    id: 't',
    manufacturer: 'm',
    model: 'x',
    description: '',
    baseAddress: 0,
    registers: [
      { name: 'V', unit: 'V', description: '', initial: 0, min: 0, max: 0, drift: 0.1, isCounter: false, counterRate: 0, locked: false },
      { name: 'P', unit: 'W', description: '', initial: 0, min: 0, max: 0, drift: 1, isCounter: false, counterRate: 0, locked: false },
      { name: 'Run', unit: '', description: '', initial: 0, min: 0, max: 0, drift: 0, isCounter: false, counterRate: 0, locked: false },
    ],
  };
  test('decodes big-endian float32 from where the engine placed it and shows the simulated value of the rest', () => {
    const regs: number[] = [];
    regs[100] = 0x4366; // 230.0
    regs[101] = 0x0000;
    regs[7] = 2345;
    const places = [
      { name: 'V', address: 100, quantity: 1, area: 'holding', type: 'float32', scale: 1 },
      { name: 'P', address: 7, quantity: 1, area: 'holding', type: 'int16', scale: 10 },
      { name: 'Run', address: 3, quantity: 1, area: 'coil', type: 'uint16', scale: 1 },
    ];
    const rows = decodePlaced(profile, places, regs, [229.9, 23450, 1]);
    expect(rows.map((r) => [r.address, r.rawHex, r.type, r.decoded])).toEqual([
      [100, '4366 0000', 'float32', '230.0 V'],
      [7, '0929', 'int16 ×10', '23450.0 W'],
      [3, '—', 'uint16 · coil', '1'],
    ]);
  });
});
