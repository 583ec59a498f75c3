import { describe, expect, it } from 'vitest';
import { monitorCsvRow, monitorFrameMatches, timeText, type MonitorFrame } from './monitorFrames';

const request: MonitorFrame = { time: 1_700_000_000_123_456, kind: 'request', unit: 1, function: 3, address: 0, count: 2, data: 'count=2', crcOk: true, answered: true };
const unanswered: MonitorFrame = { ...request, unit: 7, answered: false };
const answer: MonitorFrame = { time: 1_700_000_000_125_000, kind: 'response', side: 'B', unit: 1, function: 3, address: 0, count: 2, data: '["0x00EB", "0x0001"]', crcOk: true, latencyUs: 1544 };
const noise: MonitorFrame = { time: 1_700_000_000_126_000, kind: 'noise', data: 'FF 00', crcOk: false };
const badCrc: MonitorFrame = { ...request, crcOk: false, data: 'bad CRC: 01 03' };

describe('monitor frames', () => {
  it('filters by kind and by text', () => {
    const all = [request, unanswered, answer, noise, badCrc];
    const pick = (kind: Parameters<typeof monitorFrameMatches>[1], text = '') => all.filter((f) => monitorFrameMatches(f, kind, text));
    expect(pick('requests')).toEqual([request, unanswered, badCrc]);
    expect(pick('answers')).toEqual([answer]);
    expect(pick('errors')).toEqual([unanswered, noise, badCrc]);
    expect(pick('all', 'unanswered')).toEqual([unanswered]);
    expect(pick('all', '0x00eb')).toEqual([answer]);
    expect(pick('all', 'read holding')).toEqual([request, unanswered, answer, badCrc]);
  });

  it('keeps microseconds in the time and the CSV row', () => {
    expect(timeText(request.time).endsWith('.123456')).toBe(true);
    expect(monitorCsvRow(answer)).toBe('2023-11-14T22:13:20.125000Z,B,response,1,3,0,2,"[""0x00EB"", ""0x0001""]",yes,1.544');
    expect(monitorCsvRow(noise)).toBe('2023-11-14T22:13:20.126000Z,,noise,,,,,"FF 00",no,');
  });
});
