import { expect, test } from 'vitest';
import { bytesOfHex, decodeAnswer, exceptionText, objectName } from './deviceAnswers';

test.each<[number, string, string | null]>([
  [3, '0403E80007', 'registers: 1000, 7'],
  [3, '0403E800', null], // byte count says 4, three bytes came
  [1, '0105', 'bits: 1 0 1 0 0 0 0 0'],
  [6, '00070190', 'address 7 = 0x0190'],
  [16, '000A0002', '2 written from address 10'],
  [22, '000400F20025', 'address 4, AND 0x00F2, OR 0x0025'],
  [8, '0000ABCD', 'sub-function 0, data AB CD'],
  [17, '04B4FF4C4D', 'server id 180, running, data 4C 4D'],
  [43, '0E0183FF0202000241620103585959', 'conformity 0x83, more from object 2; Vendor name: Ab; Product code: XYY'],
  [43, '0E01830000010005', null],
  [0x41, '0102', null],
])('function %i with %s', (fc, data, expected) => {
  expect(decodeAnswer(fc, bytesOfHex(data)!)).toBe(expected);
});

test('hex input takes blanks between pairs and refuses anything else', () => {
  expect(bytesOfHex('0a 1B:ff')).toEqual([0x0a, 0x1b, 0xff]);
  expect(bytesOfHex('')).toEqual([]);
  expect(bytesOfHex('ABC')).toBeNull();
  expect(bytesOfHex('0G')).toBeNull();
  expect(exceptionText(2)).toBe('Exception 02: Illegal data address');
  expect(objectName(0x81)).toBe('Private object 0x81');
});
