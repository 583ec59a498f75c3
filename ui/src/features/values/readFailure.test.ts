import { expect, test } from 'vitest';
import { blockFailures, readFailure } from './readFailure';

test.each<[string, string, string]>([
  ['Timeout: No answer within 5000 ms', 'Timeout', 'Timeout: No answer within 5000 ms'],
  ['Exception: IllegalDataAddress', 'Exception 0x02', 'Exception 0x02 IllegalDataAddress: the device has no such address'],
  ['Exception: GatewayTargetDevice', 'Gateway 0x0B', 'Exception 0x0B GatewayTargetDevice: the device behind the gateway did not respond'],
  ['Exception: GatewayPathUnavailable', 'Gateway 0x0A', 'Exception 0x0A GatewayPathUnavailable: the gateway has no path to the device'],
  ['Exception: Custom(25)', 'Exception 0x19', 'Exception 0x19'],
  ['Connection lost: Connection refused', 'Connection lost', 'Connection lost: Connection refused'],
  ['Protocol error: answer for another unit', 'Protocol error', 'Protocol error: answer for another unit'],
  ['A int64 needs 4 registers, more than this connection\'s maximum of 2', 'Not read', 'A int64 needs 4 registers, more than this connection\'s maximum of 2'],
])('%s shows as %s', (reason, short, full) => {
  expect(readFailure(reason)).toEqual({ short, full });
});

test('each block shows the first reason among its own tags, and none when all were read', () => {
  const blocks = [
    { name: 'A', address: 0, quantity: 2, type: 'uint16', area: 'holding' },
    { name: 'B', address: 10, quantity: 2, type: 'float32', area: 'holding' },
    { name: 'C', address: 20, quantity: 1, type: 'uint16', area: 'holding' },
  ];
  const failures = blockFailures(blocks, [null, null, null, 'Exception: IllegalDataAddress', 'Timeout: No answer within 5 ms']);
  expect(failures.map((f) => f?.short ?? null)).toEqual([null, 'Exception 0x02', 'Timeout']);
  expect(blockFailures(blocks, [])).toEqual([null, null, null]);
});
