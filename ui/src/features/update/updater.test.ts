import { describe, expect, test } from 'vitest';
import { logLines, makeTestStore } from '../../store/testStore';
import { eventBus, flush, scriptedEngine } from '../../test/fakeEngine';
import type { CommandResult } from '../../lib/commands';
import { CONNECTION_LOST } from '../../lib/wire';
import { downloadProgress, Updater } from './updater';

const descriptor = { handle: 'h1', currentVersion: '0.1.0', version: '0.2.0', date: '', body: '' };

describe('update progress texts', () => {
  test.each([
    [
      'with a content length',
      [{ event: 'Started', data: { contentLength: 1000 } }, ...Array(4).fill({ event: 'Progress', data: { chunkLength: 250 } }), { event: 'Finished', data: {} }],
      ['Downloading... 25%', 'Downloading... 50%', 'Downloading... 75%', 'Downloading... 100%', 'Installing…'],
    ],
    [
      'without one',
      [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished', data: {} }],
      ['Installing…'],
    ],
  ])('%s', (_, events, texts) => {
    const p = downloadProgress();
    expect(events.map((e) => p.next(e)).filter((t) => t !== null)).toEqual(texts);
  });
});

describe('update prompt', () => {
  test('start-up: the version, and an offer made silently', async () => {
    const { store } = makeTestStore();
    await new Updater(store, scriptedEngine({ app_version: '0.1.0', updater_check: descriptor }).call, eventBus().listen).start();
    await flush();
    expect(store.getState()).toMatchObject({ appVersion: '0.1.0', updateAvailable: { version: '0.2.0', body: '' } });
    const failed = makeTestStore();
    await new Updater(failed.store, scriptedEngine({ app_version: '0.1.0', updater_check: new Error('offline') }).call, eventBus().listen).start();
    expect(failed.store.getState().updateAvailable).toBeNull();
    expect(logLines(failed.store)).toEqual([]);
  });

  test('a requested check: up to date, failed, and nothing while an offer exists', async () => {
    const { store } = makeTestStore();
    let answer: CommandResult<'updater_check'> | Error = null;
    const engine = scriptedEngine({ updater_check: () => answer });
    const u = new Updater(store, engine.call, eventBus().listen);
    await u.check();
    answer = new Error('HTTP 500');
    await u.check();
    answer = descriptor;
    await u.check();
    await u.check();
    expect(engine.calls).toHaveLength(3);
    expect(logLines(store)).toEqual(["info You're up to date!", 'error Update check failed']);
    expect(store.getState()).toMatchObject({ checkingUpdate: false, updateAvailable: { version: '0.2.0' } });
  });

  test('installing shows the progress, then restarts; the page reloads once the engine is gone', async () => {
    const { store } = makeTestStore();
    const bus = eventBus();
    const seen: (string | null)[] = [];
    store.subscribe((s, p) => s.updateProgress !== p.updateProgress && seen.push(s.updateProgress));
    let restarted = 0;
    const engine = scriptedEngine({
      updater_check: descriptor,
      updater_download_and_install: () => {
        bus.emit('update-progress', { event: 'Started', data: { contentLength: 100 } });
        bus.emit('update-progress', { event: 'Progress', data: { chunkLength: 100 } });
        bus.emit('update-progress', { event: 'Finished', data: {} });
        return null;
      },
      process_restart: new Error(CONNECTION_LOST),
    });
    const u = new Updater(store, engine.call, bus.listen, () => restarted++);
    await u.check();
    await store.getState().updateAvailable!.downloadAndInstall();
    expect(engine.calls.slice(1)).toEqual([
      ['updater_download_and_install', { handle: 'h1' }],
      ['process_restart', undefined],
    ]);
    expect(seen).toEqual(['Downloading...', 'Downloading... 100%', 'Installing…', 'Restarting…']);
    expect(restarted).toBe(1);
    expect(bus.count('update-progress')).toBe(0);
  });

  test('a failed installation shows why, frees the button and restarts nothing', async () => {
    const { store } = makeTestStore();
    const engine = scriptedEngine({ updater_check: descriptor, updater_download_and_install: new Error('signature does not verify') });
    const u = new Updater(store, engine.call, eventBus().listen);
    await u.check();
    await store.getState().updateAvailable!.downloadAndInstall();
    expect(engine.names()).not.toContain('process_restart');
    expect(store.getState()).toMatchObject({ updateProgress: null, updateError: 'Update failed: signature does not verify' });
  });
});
