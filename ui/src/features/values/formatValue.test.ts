import { expect, test } from 'vitest';
import { formatValue, numericReading, type DisplayFormat } from './formatValue';

test.each<[number, string, DisplayFormat, string]>([
  [230.5, 'float32', 'dec', '230.5'],
  [0.0001234567, 'float32', 'dec', '0.0001235'],
  [123456.7, 'float32', 'dec', '1.235e+5'],
  [0.00000012345, 'float32', 'dec', '1.235e-7'],
  [1.5, 'float32', 'dec', '1.5'],
  [123456.7, 'float64', 'dec', '123456.7'],
  [Math.PI, 'float64', 'dec', '3.14159265358979'],
  [42, 'int16', 'dec', '42'],
  [123456789, 'float32', 'dec', '123456789'],
  [230.5, 'float32', 'hex', '0x000000E6'],
  [65535, 'uint16', 'hex', '0xFFFF'],
  [-1, 'int16', 'hex', '0xFFFF'],
  [-1, 'int32', 'hex', '0xFFFFFFFF'],
  [65535, 'uint16', 'bin', '1111111111111111'],
  [5, 'int32', 'bin', '00000000000000000000000000000101'],
  [2 ** 32 + 7, 'float64', 'hex', '0x00000007'],
])('%d as %s in %s shows %s', (v, type, format, text) => {
  expect(formatValue(v, type, format)).toBe(text);
});

test('engine values are read from their single numeric member; null means no value', () => {
  expect(numericReading({ Float64: 230.5 })).toBe(230.5);
  expect(numericReading({ Float64: null })).toBeNaN();
  expect(numericReading(undefined)).toBeNaN();
  expect(numericReading(7)).toBe(7);
  expect(numericReading('12')).toBe(12);
  expect(numericReading('x')).toBe(0);
});
