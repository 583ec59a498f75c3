import { describe, expect, test } from 'vitest';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { templateRegisterCount, templateSize, templateSummary } from './deviceProfile';
import { buildCustomTemplate, findTemplate, FIRST_REGISTER_ROW, readStoredTemplates } from './customTemplates';

describe('built-in templates', () => {
  test('the six first templates in selector order, with the ranges and sizes of their devices', () => {
    const summary = BUILTIN_TEMPLATES.slice(0, 6).map((t) => [t.id, `${t.manufacturer} ${t.model}`, t.baseAddress, t.registers.length, templateSize(t)]);
    expect(summary).toEqual([
      ['pm5560', 'Schneider Electric PM5560', 2999, 16, 36],
      ['sma-inverter', 'SMA STP 60-US-10', 30769, 20, 46],
      ['eh-flowmeter', 'Endress+Hauser Promag 10W DN50', 100, 7, 16],
      ['abb-analyzer', 'ABB AZL402', 200, 7, 14],
      ['daniel-flow', 'Emerson Daniel 1000', 3000, 11, 26],
      ['raritan-pdu', 'Raritan PX3-5902V', 1, 12, 26],
    ]);
    expect(templateRegisterCount(BUILTIN_TEMPLATES[1])).toBe(30815);
    expect(templateSummary(BUILTIN_TEMPLATES[0])).toBe('Base address: 2999 | 16 params, 36 u16 regs');
  });

  test('counters carry the hourly rate as a ÷ 3600, drift 0 and min 0; other quantities rate 0', () => {
    const counters = BUILTIN_TEMPLATES.slice(0, 6).flatMap((t) => t.registers.filter((r) => r.isCounter).map((r) => [t.id, r.name, r.counterRate]));
    expect(counters).toEqual([
      ['pm5560', 'Energy_Import', 95 / 3600],
      ['pm5560', 'Energy_Export', 0.5 / 3600],
      ['sma-inverter', 'Daily_Yield', 56.5 / 3600],
      ['sma-inverter', 'Total_Yield', 56.5 / 3600],
      ['sma-inverter', 'Operating_Time', 1 / 3600],
      ['eh-flowmeter', 'Volume_Total', 12.5 / 3600],
      ['daniel-flow', 'Volume_Today', 1250 / 3600],
      ['daniel-flow', 'Volume_Total', 1.25 / 3600],
      ['raritan-pdu', 'Energy_Total', 8.65 / 3600],
    ]);
    for (const t of BUILTIN_TEMPLATES.slice(0, 6))
      for (const r of t.registers) {
        if (r.isCounter) expect([r.drift, r.min]).toEqual([0, 0]);
        else expect(r.counterRate).toBe(0);
        expect(r).not.toHaveProperty('locked');
      }
  });

  test('units keep their symbols; a few values as the device tables give them', () => {
    const reg = (id: string, name: string) => BUILTIN_TEMPLATES.find((t) => t.id === id)!.registers.find((r) => r.name === name)!;
    expect(reg('pm5560', 'Temperature')).toMatchObject({ unit: '°C', initial: 38.5, min: -40, max: 85, drift: 0.1 });
    expect(reg('pm5560', 'Reactive_Power')).toMatchObject({ unit: 'var', initial: -12000, min: -999999, max: 999999, drift: 200 });
    expect(reg('sma-inverter', 'Irradiance')).toMatchObject({ unit: 'W/m²', initial: 856, max: 1100, drift: 15 });
    expect(reg('eh-flowmeter', 'Conductivity')).toMatchObject({ unit: 'µS/cm', description: 'Fluid conductivity' });
    expect(reg('daniel-flow', 'Volume_Total')).toMatchObject({ unit: 'MMSCF', initial: 8452.3, max: 999999 });
    expect(reg('raritan-pdu', 'Power_Factor')).toMatchObject({ unit: '', initial: 0.98, drift: 0.005 });
  });
});

describe('custom templates', () => {
  test('a saved template has base 0, its name as model and keeps the rows as typed', () => {
    const t = buildCustomTemplate('Pump', [FIRST_REGISTER_ROW], 1700000000123);
    expect(t).toEqual({
      id: 'custom-1700000000123',
      manufacturer: 'Custom',
      model: 'Pump',
      description: 'Custom template: Pump',
      baseAddress: 0,
      registers: [{ name: 'Value', unit: '', description: '', initial: 0, min: 0, max: 65535, drift: 1, isCounter: false, counterRate: 0 }],
    });
    expect(templateRegisterCount(t)).toBe(2);
  });

  test('stored text: unreadable gives an empty list, entries that are not templates are left out', () => {
    const good = buildCustomTemplate('A', [FIRST_REGISTER_ROW], 1);
    expect(readStoredTemplates(null)).toEqual([]);
    expect(readStoredTemplates('{oops')).toEqual([]);
    expect(readStoredTemplates('{"id":"x"}')).toEqual([]);
    expect(readStoredTemplates(JSON.stringify([null, 7, { id: 'y' }, good]))).toEqual([good]);
  });

  test('a selector id finds the built-in template before a custom one of the same id', () => {
    const copy = { ...BUILTIN_TEMPLATES[0], model: 'copied' };
    expect(findTemplate('pm5560', BUILTIN_TEMPLATES, [copy])).toBe(BUILTIN_TEMPLATES[0]);
    expect(findTemplate('custom-1', BUILTIN_TEMPLATES, [buildCustomTemplate('A', [], 1)])?.model).toBe('A');
    expect(findTemplate('', BUILTIN_TEMPLATES, [])).toBeNull();
  });
});
