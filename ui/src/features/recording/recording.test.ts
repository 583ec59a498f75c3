import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { eventBus, scriptedEngine } from '../../test/fakeEngine';
import type { CommandArgs } from '../../lib/commands';
import { installRecordingFeed, startRecording, stopRecording, syncRecording } from './recordingActions';
import { defaultRecordSettings, recordStartArgs, settingsProblem, type RecordSettings } from './recordSettings';
import type { RecordingStatus } from './recordingStatus';

const settings = (patch: Partial<RecordSettings> = {}): RecordSettings => ({ ...defaultRecordSettings(500, ''), ...patch });
const blocks = [
  { name: 'Voltage', address: 2999, quantity: 2, type: 'float32', area: 'holding', unit: 'V' },
  { name: 'Count', address: 10, quantity: 1, type: 'uint16', area: 'input' },
];
const status = (patch: Partial<RecordingStatus> = {}): RecordingStatus => ({
  connection: 'default',
  state: 'recording',
  folder: '/rec',
  file: '/rec/meter-2026-12-16T04-00-00.csv',
  rows: 3,
  bytes: 1500,
  everyMs: 500,
  format: 'csv',
  startedAt: 1,
  ...patch,
});

function setup(answers: Record<string, unknown> = {}) {
  const { store: app, device, ...t } = makeTestStore();
  device.setState({ blocks, connected: true });
  const started = (a?: CommandArgs<'record_start'>) => ({ connection: 'default', folder: '/rec', name: 'meter', format: a?.format ?? 'csv', everyMs: a?.everyMs ?? 1000 });
  const engine = scriptedEngine({ record_start: started, ...answers });
  const bus = eventBus();
  installRecordingFeed(app, { get: () => ({ id: device.id, store: device }) as never }, (event, h) => bus.listen(event, (p) => h([p])));
  const report = (r: Partial<RecordingStatus>) => bus.emit('recording', status(r));
  return { ...t, app, store: device, engine, report, recording: () => device.getState().recording };
}

describe('starting a recording', () => {
  test('records every polled tag, with its block unit, at the chosen interval', async () => {
    const { store, engine, recording } = setup();
    expect(await startRecording(store, engine.call, settings({ format: 'jsonl', name: ' meter ' }))).toBeNull();
    const [[cmd, args]] = engine.calls;
    expect(cmd).toBe('record_start');
    expect(args).toMatchObject({ everyMs: 500, format: 'jsonl', name: 'meter' });
    expect((args!.tags as { name: string }[]).map((t) => t.name)).toEqual(['Voltage_2999', 'Voltage_3001', 'Count_010']);
    expect(args!.columns).toEqual([
      { name: 'Voltage_2999', unit: 'V' },
      { name: 'Voltage_3001', unit: 'V' },
      { name: 'Count_010', unit: '' },
    ]);
    expect(args).not.toHaveProperty('rotate');
    expect(args).not.toHaveProperty('keep');
    expect(recording()).toMatchObject({ state: 'recording', folder: '/rec', rows: 0 });
    expect(logLines(store)).toEqual(['info Recording every 500 ms as JSON lines to /rec']);
  });

  test.each<[string, Partial<RecordSettings>, Record<string, unknown>]>([
    ['hourly files', { rotation: 'hourly' }, { rotate: '1h' }],
    ['daily files, the last 7 kept', { rotation: 'daily', keep: 7 }, { rotate: '1d', keep: 7 }],
    ['a file per 25 MB', { rotation: 'size', sizeMb: 25 }, { rotate: '25MB' }],
  ])('%s', (_, choice, expected) => {
    expect(recordStartArgs(blocks, settings(choice))).toMatchObject(expected);
  });

  test.each<[Partial<RecordSettings>, string]>([
    [{ everyMs: 5 }, 'The interval must be a whole number of at least 10 ms'],
    [{ everyMs: NaN }, 'The interval must be a whole number of at least 10 ms'],
    [{ rotation: 'size', sizeMb: 0 }, 'The file size must be a whole number of at least 1 MB'],
    [{ keep: -1 }, 'The number of files kept must be a whole number (0 keeps all)'],
  ])('refuses %o without asking the engine', async (choice, why) => {
    const { store, engine } = setup();
    expect(settingsProblem(settings(choice))).toBe(why);
    expect(await startRecording(store, engine.call, settings(choice))).toBe(why);
    expect(engine.calls).toEqual([]);
  });

  test("the engine's refusal is shown and nothing records", async () => {
    const { store, engine, recording } = setup({ record_start: new Error('Already recording on default') });
    expect(await startRecording(store, engine.call, settings())).toBe('Already recording on default');
    expect(recording()).toBeNull();
    expect(logLines(store)).toEqual(['error Recording not started: Already recording on default']);
  });

  test('a row reported before the answer is not replaced by an empty status', async () => {
    const { store, engine, report, recording } = setup();
    const started = startRecording(store, engine.call, settings());
    report({ rows: 1 });
    await started;
    expect(recording()).toMatchObject({ rows: 1, file: '/rec/meter-2026-12-16T04-00-00.csv' });
  });
});

describe('the recording as the engine reports it', () => {
  test('rows and size follow the events; another connection is not ours', () => {
    const { report, recording } = setup();
    report({ rows: 10, bytes: 4096 });
    report({ connection: 'pump', rows: 99 });
    expect(recording()).toMatchObject({ rows: 10, bytes: 4096 });
  });

  test.each([
    ['the stop event comes before the answer', true],
    ['the answer comes before the stop event', false],
  ])('stopping logs once when %s', async (_, eventFirst) => {
    const { store, engine, report, recording } = setup({ record_stop: { connection: 'default', rows: 12, file: '/rec/meter.csv' } });
    report({ rows: 11 });
    if (eventFirst) report({ state: 'stopped', rows: 12, file: '/rec/meter.csv' });
    await stopRecording(store, engine.call);
    if (!eventFirst) report({ state: 'stopped', rows: 12, file: '/rec/meter.csv' });
    expect(recording()).toBeNull();
    expect(logLines(store)).toEqual(['info Recording stopped: 12 rows in meter.csv']);
  });

  test('a failure stays shown and is logged once', () => {
    const { store, report, recording } = setup();
    report({ rows: 5 });
    report({ state: 'failed', lastError: 'No space left on device' });
    report({ state: 'stopped' });
    expect(recording()).toMatchObject({ state: 'failed', lastError: 'No space left on device' });
    expect(logLines(store)).toEqual(['error Recording failed: No space left on device']);
  });

  test('a stop the engine does not know still ends what the page shows', async () => {
    const { store, engine, report, recording } = setup({ record_stop: new Error('Not recording on default') });
    report({});
    await stopRecording(store, engine.call);
    expect(recording()).toBeNull();
    expect(logLines(store)).toEqual(['error Recording not stopped: Not recording on default']);
  });

  test('after a reload the page shows what the engine records, and forgets what it no longer does', async () => {
    const { store, recording } = setup();
    await syncRecording(store, scriptedEngine({ record_status: [status({ connection: 'pump' }), status({ rows: 40 })] }).call);
    expect(recording()).toMatchObject({ state: 'recording', rows: 40 });
    await syncRecording(store, scriptedEngine({ record_status: new Error('unknown command') }).call);
    expect(recording()).toMatchObject({ rows: 40 });
    await syncRecording(store, scriptedEngine({ record_status: [] }).call);
    expect(recording()).toBeNull();
  });
});
