import { Wire, type SocketLike } from './wire';

/** A socket that the test opens, drops and answers through, frame by frame. */
export class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: SocketLike['onopen'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  onmessage: SocketLike['onmessage'] = null;
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {}
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
  reply(msg: unknown) {
    this.onmessage?.({ data: JSON.stringify(msg) });
  }
}

/** A wire over fake sockets; `retries` holds the reconnects it asked for. */
export function setupTestWire() {
  const sockets: FakeSocket[] = [];
  const retries: (() => void)[] = [];
  const wire = new Wire({
    url: 'ws://x/ipc',
    createSocket: () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    setTimer: (fn) => retries.push(fn),
  });
  wire.start();
  return { wire, sockets, retries };
}
