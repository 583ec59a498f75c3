// Runs the engine WebSocket off the page's main thread. Sending a poll of a few thousand tags costs
// the browser several milliseconds per frame of that size; here it no longer delays rendering.
// Messages in: {type: "open", url} | {type: "send", data} | {type: "close"}.
// Messages out: {type: "open"} | {type: "message", data} | {type: "close"}.
let socket: WebSocket | null = null;

self.onmessage = (e: MessageEvent) => {
  const msg = e.data as { type: string; url?: string; data?: string };
  if (msg.type === 'open' && msg.url) {
    const ws = new WebSocket(msg.url);
    socket = ws;
    ws.onopen = () => self.postMessage({ type: 'open' });
    ws.onmessage = (ev) => self.postMessage({ type: 'message', data: ev.data });
    ws.onclose = () => {
      if (socket === ws) socket = null;
      self.postMessage({ type: 'close' });
    };
  } else if (msg.type === 'send' && socket?.readyState === WebSocket.OPEN) {
    socket.send(msg.data!);
  } else if (msg.type === 'close') {
    socket?.close();
  }
};
