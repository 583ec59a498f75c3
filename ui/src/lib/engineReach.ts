import { tokenFromHash } from './wire';

type Fetch = (url: string) => Promise<{ status: number; statusText: string; text(): Promise<string> }>;

/**
 * Why the WebSocket to the engine does not open, or null when the engine would take it. A browser
 * does not say why a WebSocket failed, so the same address is asked over plain HTTP: the engine
 * answers 401 for a wrong token, 426 ("upgrade") when all is well, and a refused connection means
 * nothing listens there.
 */
export async function engineProblem(loc: { protocol: string; host: string; hash: string }, get: Fetch = (url) => fetch(url, { cache: 'no-store' })): Promise<string | null> {
  let res: Awaited<ReturnType<Fetch>>;
  try {
    res = await get(`${loc.protocol}//${loc.host}/ipc?token=${encodeURIComponent(tokenFromHash(loc.hash))}`);
  } catch {
    return `cannot reach the engine at ${loc.host}`;
  }
  if (res.status === 401) return 'the access token was refused';
  if (res.status === 426 || res.status === 101) return null;
  const body = (await res.text().catch(() => '')).trim();
  return `the engine at ${loc.host} refused the connection (${res.status}${body ? `: ${body}` : res.statusText ? ` ${res.statusText}` : ''})`;
}
