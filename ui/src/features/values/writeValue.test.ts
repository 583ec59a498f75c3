import { describe, expect, test } from 'vitest';
import { editText, editingTagFor, parseWriteValue, writeTarget } from './writeValue';
import { buildRows } from './rows';
import type { ReadBlock } from '../blocks/readBlock';

describe('a typed value is written only when the row type holds it exactly', () => {
  test.each<[string, string, number | string]>([
    [' 12.5 ', 'float32', 12.5],
    ['0x1F', 'uint16', 31],
    ['1e3', 'int32', 1000],
    ['-32768', 'int16', -32768],
    ['65535', 'uint16', 65535],
    ['4294967295', 'uint32', 4294967295],
    ['-2', 'int32', -2],
    ['9007199254740991', 'uint64', 9007199254740991],
    ['9007199254740993', 'uint64', '9007199254740993'],
    ['18446744073709551615', 'uint64', '18446744073709551615'],
    ['-9223372036854775808', 'int64', '-9223372036854775808'],
    ['3.4e38', 'float32', 3.4e38],
    ['1e300', 'float64', 1e300],
    ['true', 'bool', 1],
    ['false', 'bool', 0],
    ['7', 'string', 7],
  ])('%j as %s is sent as %j', (text, type, sent) => {
    expect(parseWriteValue(text, type)).toEqual({ ok: true, value: sent });
  });

  test.each([
    ['-1', 'uint16', '-1 is out of range for uint16 (0 to 65535)'],
    ['70000', 'uint16', '70000 is out of range for uint16 (0 to 65535)'],
    ['1.5', 'int16', '1.5 is not a whole number; int16 holds whole numbers only'],
    ['3000000000', 'int32', '3000000000 is out of range for int32 (-2147483648 to 2147483647)'],
    ['18446744073709551616', 'uint64', '18446744073709551616 is out of range for uint64 (0 to 18446744073709551615)'],
    ['1e30', 'int64', '1e30 is out of range for int64 (-9223372036854775808 to 9223372036854775807)'],
    ['-1', 'uint64', '-1 is out of range for uint64 (0 to 18446744073709551615)'],
    ['abc', 'int16', '"abc" is not a number'],
    ['Infinity', 'float64', '"Infinity" is not a number'],
    ['1e39', 'float32', '1e39 is out of range for float32'],
    ['', 'float64', 'Enter a value'],
    ['', 'bool', 'Choose True or False'],
  ])('%j as %s is refused: %s', (text, type, error) => {
    expect(parseWriteValue(text, type)).toEqual({ ok: false, error });
  });
});

test('a write covers exactly the registers of the row and uses its type; a coil writes one bit', () => {
  const row = (type: string, area = 'holding') => ({ name: 'T_001', address: 1, type, area, currentValue: '5' });
  expect(writeTarget(row('int16'))).toEqual({ name: 'T_001', address: 1, quantity: 1, area: 'holding', register_area: 'holding', type: 'int16', scale: 1 });
  expect(writeTarget(row('float32'))).toMatchObject({ quantity: 2, type: 'float32' });
  expect(writeTarget(row('uint64'))).toMatchObject({ quantity: 4, type: 'uint64' });
  expect(writeTarget(row('bool', 'coil'))).toMatchObject({ quantity: 1, type: 'uint16', register_area: 'coil' });
  expect(writeTarget(row('string'))).toMatchObject({ quantity: 1, type: 'uint16' });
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
