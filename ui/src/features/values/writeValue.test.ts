import { describe, expect, test } from 'vitest';
import { editText, editingTagFor, writeNumber, writeTarget } from './writeValue';
import { buildRows } from './rows';
import type { ReadBlock } from '../blocks/readBlock';

test.each([
  [' 12.5 ', 'float32', 12.5],
  ['0x1F', 'uint16', 31],
  ['1e3', 'int32', 1000],
  ['abc', 'int16', null],
  ['true', 'bool', 1],
  ['', 'bool', 0],
  ['false', 'bool', 0],
])('%j typed as %s is sent as %j', (text, type, sent) => {
  expect(writeNumber(text, type)).toBe(sent);
});

test('the engine writes with the row type; the dialog type only changes how the value is entered', () => {
  const int16Row = { name: 'T_001', address: 1, type: 'int16', area: 'holding', currentValue: '5' };
  expect(writeTarget(int16Row, 'float32')).toEqual({
    name: 'T_001',
    address: 1,
    quantity: 1,
    area: 'holding',
    register_area: 'holding',
    type: 'int16',
    scale: 1,
  });
  const coil = { name: 'C_000', address: 0, type: 'bool', area: 'coil', currentValue: 'ON' };
  expect(writeTarget(coil, 'bool')).toMatchObject({ type: 'uint16', register_area: 'coil' });
  expect(writeTarget(coil, 'int16')).toMatchObject({ type: 'uint16' });
  expect(writeTarget({ ...int16Row, type: 'string' }, 'string')).toMatchObject({ type: 'uint16' });
});

describe('the value the write dialog starts with', () => {
  const float32 = (v: number) => Math.fround(v);
  test.each<[number, string, string]>([
    [float32(230.5), 'float32', '230.5'],
    [float32(230.1234), 'float32', '230.1234'],
    [float32(0.1), 'float32', '0.1'],
    [float32(-1.25e-7), 'float32', '-1.25e-7'],
    [float32(123456.7), 'float32', '123456.7'],
    [Math.PI, 'float64', '3.141592653589793'],
    [65535, 'uint16', '65535'],
    [-2, 'int32', '-2'],
    [NaN, 'float32', ''],
  ])('%d read as %s starts as %j', (v, type, text) => {
    expect(editText(v, type)).toBe(text);
    if (text !== '' && type === 'float32') expect(float32(Number(text))).toBe(v);
  });

  test.each(['dec', 'hex', 'bin'] as const)('in %s the dialog starts with the decimal value, not the shown text', (format) => {
    const block: ReadBlock = { name: 'V', address: 2999, quantity: 2, type: 'float32', area: 'holding' };
    const [row, missing] = buildRows([block], [{ Float64: float32(230.1234) }, { Float64: null }], { format, oneBased: false });
    expect(editingTagFor(row)).toEqual({ name: 'V_2999', address: 2999, type: 'float32', area: 'holding', currentValue: '230.1234' });
    expect(editingTagFor(missing).currentValue).toBe('');
  });

  test('a coil row opens as a bool; a text row starts with its first register', () => {
    const coil: ReadBlock = { name: 'C', address: 3, quantity: 1, type: 'uint16', area: 'coil' };
    expect(editingTagFor(buildRows([coil], [{ Float64: 1 }], { format: 'hex', oneBased: true })[0])).toMatchObject({ type: 'bool', address: 3, area: 'coil' });
    const text: ReadBlock = { name: 'S', address: 10, quantity: 2, type: 'string', area: 'holding' };
    expect(editingTagFor(buildRows([text], [{ Float64: 0x4142 }, { Float64: 0x4300 }], { format: 'dec', oneBased: false })[0]).currentValue).toBe('16706');
  });
});
