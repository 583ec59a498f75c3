import { expect, test } from 'vitest';
import { writeNumber, writeTarget } from './writeValue';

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
