// Runs the engine WebSocket off the page's main thread. Sending a poll of a few thousand tags costs
// the browser several milliseconds per frame of that size, and a busy connection brings hundreds of
// event frames a second; here neither delays rendering. Events are handed over in batches
// (at most one hand-over per display frame); a reply goes over at once, after the events before it.
// Messages in: {type: "open", url} | {type: "send", data} | {type: "close"}.
// Messages out: {type: "open"} | {type: "messages", data: string[]} | {type: "close"}.
let socket: WebSocket | null = null;
let pending: string[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;

const BATCH_MS = 16;

function flush(): void {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  if (pending.length === 0) return;
  self.postMessage({ type: 'messages', data: pending });
  pending = [];
}

// The engine writes an event frame's key first ({"event": ...} or {"events": [...]}): telling events
// from replies needs no parse of what the main thread parses anyway.
function isEvent(text: string): boolean {
  return text.startsWith('{"event');
}

self.onmessage = (e: MessageEvent) => {
  const msg = e.data as { type: string; url?: string; data?: string };
  if (msg.type === 'open' && msg.url) {
    const ws = new WebSocket(msg.url);
    socket = ws;
    ws.onopen = () => self.postMessage({ type: 'open' });
    ws.onmessage = (ev) => {
      if (typeof ev.data !== 'string') return;
      pending.push(ev.data);
      if (!isEvent(ev.data)) flush();
      else if (timer === null) timer = setTimeout(flush, BATCH_MS);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      flush();
      self.postMessage({ type: 'close' });
    };
  } else if (msg.type === 'send' && socket?.readyState === WebSocket.OPEN) {
    socket.send(msg.data!);
  } else if (msg.type === 'close') {
    socket?.close();
  }
};
