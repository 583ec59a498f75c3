import type { SocketLike } from './wire';

const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 3;

/** A WebSocket that lives in a dedicated worker, seen from the main thread. One per connection. */
export class WorkerSocket implements SocketLike {
  readyState = CONNECTING;
  onopen: SocketLike['onopen'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  onmessage: SocketLike['onmessage'] = null;

  constructor(private readonly worker: Worker, url: string) {
    // A worker script that fails to load reports here; the wire then reconnects without it.
    worker.onerror = () => {
      if (this.readyState === CLOSED) return;
      this.readyState = CLOSED;
      this.onclose?.({});
    };
    worker.onmessage = (e: MessageEvent) => {
      const msg = e.data as { type: string; data?: unknown };
      if (msg.type === 'open') {
        this.readyState = OPEN;
        this.onopen?.({});
      } else if (msg.type === 'messages') {
        for (const data of msg.data as string[]) this.onmessage?.({ data });
      } else if (msg.type === 'close') {
        this.readyState = CLOSED;
        this.onclose?.({});
      }
    };
    worker.postMessage({ type: 'open', url });
  }

  send(data: string): void {
    this.worker.postMessage({ type: 'send', data });
  }

  close(): void {
    this.worker.postMessage({ type: 'close' });
  }
}

/** Socket factory for the wire: through a worker where the browser allows it, directly otherwise. */
export function workerSocketFactory(): (url: string) => SocketLike {
  let worker: Worker | null = null;
  try {
    worker = new Worker(new URL('./socketWorker.ts', import.meta.url), { type: 'module' });
    worker.addEventListener('error', () => {
      console.warn('socket worker failed, using the main thread');
      worker?.terminate();
      worker = null;
    });
  } catch (e) {
    console.warn('socket worker unavailable, using the main thread:', e);
  }
  return (url) => (worker ? new WorkerSocket(worker, url) : (new WebSocket(url) as unknown as SocketLike));
}
