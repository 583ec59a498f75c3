import { expect, test } from 'vitest';
import { exactReading, formatValue, numericReading, type DisplayFormat } from './formatValue';

test.each<[number, string, DisplayFormat, string]>([
  [230.5, 'float32', 'dec', '230.5'],
  [0.0001234567, 'float32', 'dec', '0.0001235'],
  [Math.fround(95873.4), 'float32', 'dec', '95873.4'],
  [123456.7, 'float32', 'dec', '123456.7'],
  [0.00000012345, 'float32', 'dec', '0.0000001235'],
  [1.5, 'float32', 'dec', '1.5'],
  [123456.7, 'float64', 'dec', '123456.7'],
  [Math.PI, 'float64', 'dec', '3.14159265358979'],
  [42, 'int16', 'dec', '42'],
  [123456789, 'float32', 'dec', '123456789'],
  [1e21, 'float64', 'dec', '1000000000000000000000'],
  [230.5, 'float32', 'hex', '0x43668000'],
  [1, 'float64', 'hex', '0x3FF0000000000000'],
  [65535, 'uint16', 'hex', '0xFFFF'],
  [-1, 'int16', 'hex', '0xFFFF'],
  [-1, 'int32', 'hex', '0xFFFFFFFF'],
  [4294967295, 'uint32', 'hex', '0xFFFFFFFF'],
  [-2, 'int64', 'hex', '0xFFFFFFFFFFFFFFFE'],
  [65535, 'uint16', 'bin', '1111111111111111'],
  [5, 'int32', 'bin', '00000000000000000000000000000101'],
  [-2, 'float32', 'bin', '11000000000000000000000000000000'],
])('%d as %s in %s shows %s', (v, type, format, text) => {
  expect(formatValue(v, type, format)).toBe(text);
});

test('a 64-bit integer past 2^53 keeps every digit in decimal and hex', () => {
  const entry = { Uint64: '18446744073709551615' };
  const exact = exactReading(entry);
  expect(exact).toBe(18446744073709551615n);
  expect(formatValue(numericReading(entry), 'uint64', 'dec', exact)).toBe('18446744073709551615');
  expect(formatValue(numericReading(entry), 'uint64', 'hex', exact)).toBe('0xFFFFFFFFFFFFFFFF');
  expect(formatValue(2 ** 53 + 2, 'int64', 'dec', exactReading({ Int64: '9007199254740993' }))).toBe('9007199254740993');
});

test('engine values are read from their single numeric member; null means no value', () => {
  expect(numericReading({ Float64: 230.5 })).toBe(230.5);
  expect(numericReading({ Float64: null })).toBeNaN();
  expect(numericReading(undefined)).toBeNaN();
  expect(numericReading(7)).toBe(7);
  expect(numericReading('12')).toBe(12);
  expect(numericReading('x')).toBe(0);
});
