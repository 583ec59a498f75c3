import { expect, test } from 'vitest';
import { integerRange, typeRegisters } from './dataTypes';

test('sizes and ranges of the types', () => {
  expect([typeRegisters('uint64'), typeRegisters('uint32'), typeRegisters('string')]).toEqual([4, 2, 1]);
  expect(integerRange('uint64')).toEqual([0n, 18446744073709551615n]);
  expect(integerRange('float32')).toBeNull();
});
