import { expect, test } from 'vitest';
import { setupTestWire } from '../../lib/testWire';
import { logEntries, makeTestStore } from '../../store/testStore';
import { installEngineNotices, relayEventLines } from './eventLines';

function relayed() {
  const { wire, sockets } = setupTestWire();
  sockets[0].open();
  const { store } = makeTestStore();
  const listenBatch = wire.listenBatch.bind(wire);
  installEngineNotices(listenBatch, store);
  relayEventLines(listenBatch, store, 'slave-log', (p) => ({ direction: 'rx', message: (p as { message: string }).message }));
  let updates = 0;
  store.subscribe(() => updates++);
  return { socket: sockets[0], store, updates: () => updates };
}

const slaveLog = (i: number) => ({ event: 'slave-log', payload: { message: `Read holding regs ${i}..${i + 1} (1 words)` } });

test('a frame of 1,000 events reaches the activity log in one store update, in order', () => {
  const { socket, store, updates } = relayed();
  socket.reply({ events: Array.from({ length: 1000 }, (_, i) => slaveLog(i)) });
  expect(updates()).toBe(1);
  const log = logEntries(store);
  expect(log).toHaveLength(1000);
  expect(log[0]).toMatchObject({ direction: 'rx', message: 'Read holding regs 0..1 (1 words)' });
  expect(log[999].message).toBe('Read holding regs 999..1000 (1 words)');
});

test('events the engine dropped are one line with their count, where they were lost', () => {
  const { socket, store } = relayed();
  socket.reply(slaveLog(0));
  socket.reply({ events: [{ event: 'events-dropped', payload: { count: 1234 } }, slaveLog(1235)] });
  socket.reply({ event: 'events-dropped', payload: { count: 0 } });
  expect(logEntries(store).map((e) => [e.direction, e.message])).toEqual([
    ['rx', 'Read holding regs 0..1 (1 words)'],
    ['error', '1234 log entries were dropped (the interface could not keep up)'],
    ['rx', 'Read holding regs 1235..1236 (1 words)'],
  ]);
});
