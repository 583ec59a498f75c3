import { expect, test } from 'vitest';
import { typeRegisters, wideHex, wideReading, writeValueFor } from './dataTypes';

test.each<[string, string, number | string | null, string?]>([
  ['uint16', '65535', 65535],
  ['uint16', '70000', null, '70000 is out of range for uint16 (0 to 65535)'],
  ['uint16', '-1', null, '-1 is out of range for uint16 (0 to 65535)'],
  ['int16', '1.5', null, '1.5 is not a whole number, which int16 needs'],
  ['int32', '3000000000', null, '3000000000 is out of range for int32 (-2147483648 to 2147483647)'],
  ['uint32', '0x10', 16],
  ['int16', 'abc', null, 'abc is not a number'],
  ['uint64', '18446744073709551615', '18446744073709551615'],
  ['uint64', '18446744073709551616', null, '18446744073709551616 is out of range for uint64 (0 to 18446744073709551615)'],
  ['int64', '-9007199254740993', '-9007199254740993'],
  ['int64', '9007199254740991', 9007199254740991],
  ['float32', '1e39', null, '1e39 is out of range for float32 (-3.4028235e+38 to 3.4028235e+38)'],
  ['float32', '230.5', 230.5],
  ['float64', '', null, 'Enter a value'],
])('%s %s', (type, text, value, error) => {
  const got = writeValueFor(type, text);
  if (value === null) expect(got).toEqual({ ok: false, error });
  else expect(got).toEqual({ ok: true, value });
});

test('64-bit readings keep every digit, from numbers and from digit strings', () => {
  expect(wideReading({ Uint64: '18446744073709551615' })).toBe(18446744073709551615n);
  expect(wideReading({ Int64: -2 })).toBe(-2n);
  expect(wideReading({ Float64: null })).toBeNull();
  expect(wideHex(-2n)).toBe('FFFFFFFFFFFFFFFE');
  expect(wideHex(0x0102030405060708n)).toBe('0102030405060708');
  expect([typeRegisters('uint64'), typeRegisters('uint32'), typeRegisters('string')]).toEqual([4, 2, 1]);
});
