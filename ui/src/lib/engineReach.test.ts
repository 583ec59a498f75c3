import { expect, test } from 'vitest';
import { engineProblem } from './engineReach';

const loc = { protocol: 'http:', host: '127.0.0.1:40213', hash: '#token=a%20b' };
const answer = (status: number, body = '') => async () => ({ status, statusText: '', text: async () => body });

test.each([
  ['nothing listens', async () => Promise.reject(new TypeError('Failed to fetch')), 'cannot reach the engine at 127.0.0.1:40213'],
  ['a wrong token', answer(401, 'Unauthorized: missing or wrong token'), 'the access token was refused'],
  ['a foreign origin', answer(403, 'Forbidden: foreign origin'), 'the engine at 127.0.0.1:40213 refused the connection (403: Forbidden: foreign origin)'],
  ['an engine that takes the token', answer(426), null],
])('%s gives %j', async (_, get, reason) => {
  expect(await engineProblem(loc, get)).toBe(reason);
});

test('the page token goes to the engine as it came', async () => {
  const asked: string[] = [];
  await engineProblem(loc, async (url) => (asked.push(url), { status: 426, statusText: '', text: async () => '' }));
  expect(asked).toEqual(['http://127.0.0.1:40213/ipc?token=a%20b']);
});
