import { describe, expect, test } from 'vitest';
import { addressRange, appendCapped, appendRing, shareOfCap, dataItems, eventTone, frameCsvRow, frameMatches, functionName, type TrafficLogEntry } from './traffic';
import { logCsvRow } from './activityLog';
import { quoted } from '../../lib/csv';

const frame = (over: Partial<TrafficLogEntry>): TrafficLogEntry => ({
  timestamp: 0,
  direction: 'TX',
  function_code: 3,
  address: 0,
  data: '',
  length: 1,
  ...over,
});

describe('traffic', () => {
  test('address ranges span the length; one item shows the address alone', () => {
    expect(addressRange({ address: 100, length: 10 })).toBe('100-109');
    expect(addressRange({ address: 100, length: 1 })).toBe('100');
    expect(addressRange({ address: 100, length: 0 })).toBe('100');
  });

  test('function names, with FC and the code for unknown ones', () => {
    expect(functionName(3)).toBe('Read Holding');
    expect(functionName(16)).toBe('Write Multiple');
    expect(functionName(43)).toBe('Device Identification');
    expect(functionName(65)).toBe('FC65');
  });

  test.each([
    [{ direction: 'RX' }, 'all', '', true],
    [{ direction: 'RX' }, 'TX', '', false],
    [{ function_code: 3 }, 'all', 'hold', true],
    [{ function_code: 4 }, 'all', 'HOLD', false],
    [{ address: 3120 }, 'all', '12', true],
    [{ length: 12 }, 'all', '12', true],
    [{ data: '["0x0012"]' }, 'all', '12', true],
    [{ address: 5, length: 1, data: 'count=3' }, 'all', '12', false],
  ] as const)('frame %o with filter %s / %s matches: %s', (over, dir, text, expected) => {
    expect(frameMatches(frame(over), dir, text)).toBe(expected);
  });

  test('data items: one per listed word, the whole text otherwise', () => {
    expect(dataItems('["0x4366", "0x8000"]')).toEqual(['4366', '8000']);
    expect(dataItems('[1, 0, 0, 1]')).toEqual(['1', '0', '0', '1']);
    expect(dataItems('count=4')).toEqual(['count=4']);
    expect(dataItems('0x00FF')).toEqual(['00FF']);
    expect(dataItems('')).toEqual([]);
  });

  test('a ring keeps its newest entries and counts the ones it drops', () => {
    const list = Array.from({ length: 500 }, (_, i) => i);
    expect(appendCapped(list, [500], 500)).toEqual(Array.from({ length: 500 }, (_, i) => i + 1));
    expect(appendRing([1, 2, 3], [4, 5], 4)).toEqual({ list: [2, 3, 4, 5], dropped: 1 });
    expect(appendRing([1], [2], 4)).toEqual({ list: [1, 2], dropped: 0 });
  });

  test('event colours', () => {
    expect(['connect', 'error', 'disconnect', 'timeout', 'connecting', 'info'].map(eventTone)).toEqual(['success', 'danger', 'danger', 'warn', 'muted', 'muted']);
  });
});

describe('CSV quoting', () => {
  test('quotes inside a quoted field are doubled, and each row starts with its date', () => {
    expect(quoted('say "hi", ok')).toBe('"say ""hi"", ok"');
    expect(logCsvRow({ timestamp: 0, seq: 0, direction: 'error', message: 'bad "x"' })).toMatch(/^19[67]\d-\d\d-\d\d \d\d:\d\d:\d\d\.000,✗,"bad ""x"""$/);
    expect(frameCsvRow(frame({ address: 7, length: 2, data: '["0x0001", "0x0002"]' }))).toMatch(
      /^19[67]\d-\d\d-\d\d \d\d:\d\d:\d\d\.000,TX,3,"Read Holding",7,"7-8",2,"\[""0x0001"", ""0x0002""\]"$/,
    );
  });
});

test('each connection keeps the whole traffic cap alone, a share of it beside others, never below 500', () => {
  expect([1, 2, 10, 20].map((n) => shareOfCap(5000, n))).toEqual([5000, 2500, 500, 500]);
});
