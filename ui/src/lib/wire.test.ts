import { expect, test } from 'vitest';
import { CONNECTION_LOST, NOT_CONNECTED_TO_ENGINE, ipcUrl, tokenFromHash } from './wire';
import { setupTestWire as setup } from './testWire';

test('calls made before the socket opens are sent on open; replies resolve in any order', async () => {
  const { wire, sockets } = setup();
  const a = wire.invoke('read_tags', { tags: [] });
  const b = wire.invoke('disconnect');
  sockets[0].open();
  expect(sockets[0].sent).toEqual([
    { id: 1, cmd: 'read_tags', args: { tags: [] } },
    { id: 2, cmd: 'disconnect' },
  ]);
  sockets[0].reply({ id: 2, ok: null });
  sockets[0].reply({ id: 1, error: 'Not connected' });
  await expect(b).resolves.toBeNull();
  await expect(a).rejects.toThrow('Not connected');
});

test('events reach their listeners until they unlisten', () => {
  const { wire, sockets } = setup();
  sockets[0].open();
  const got: unknown[] = [];
  const off = wire.listen('tcp-event', (p) => got.push(p));
  sockets[0].reply({ event: 'tcp-event', payload: { event_type: 'connect' } });
  sockets[0].reply({ event: 'traffic-log', payload: {} });
  off();
  sockets[0].reply({ event: 'tcp-event', payload: { event_type: 'late' } });
  expect(got).toEqual([{ event_type: 'connect' }]);
});

test('a batch frame reaches each listener in order, and a batch listener once per frame', () => {
  const { wire, sockets } = setup();
  sockets[0].open();
  const seen: unknown[] = [];
  const batches: unknown[][] = [];
  wire.listen('slave-log', (p) => seen.push(p));
  wire.listen('tcp-event', (p) => seen.push(p));
  wire.listenBatch('slave-log', (ps) => batches.push(ps));
  sockets[0].reply({
    events: [
      { event: 'slave-log', payload: 1 },
      { event: 'tcp-event', payload: 'connect' },
      { event: 'slave-log', payload: 2 },
      { event: 'traffic-log', payload: 3 },
    ],
  });
  sockets[0].reply({ event: 'slave-log', payload: 4 });
  expect(seen).toEqual([1, 'connect', 2, 4]);
  expect(batches).toEqual([[1, 2], [4]]);
});

test('a lost connection rejects what was pending, fails new calls fast, and reconnects', async () => {
  const { wire, sockets, retries } = setup();
  sockets[0].open();
  const pending = wire.invoke('read_tags', { tags: [] });
  sockets[0].drop();
  await expect(pending).rejects.toThrow(CONNECTION_LOST);
  await expect(wire.invoke('read_tags', { tags: [] })).rejects.toThrow(NOT_CONNECTED_TO_ENGINE);

  retries[0]();
  const reopened = wire.whenOpen();
  sockets[1].open();
  await reopened;
  const next = wire.invoke('storage_get_all');
  sockets[1].reply({ id: sockets[1].sent[0].id, ok: { k: 'v' } });
  await expect(next).resolves.toEqual({ k: 'v' });
});

test('the socket address carries the token from the page fragment', () => {
  expect(tokenFromHash('#token=ab12')).toBe('ab12');
  expect(ipcUrl({ protocol: 'http:', host: '127.0.0.1:4000', hash: '#token=ab12' })).toBe('ws://127.0.0.1:4000/ipc?token=ab12');
});
