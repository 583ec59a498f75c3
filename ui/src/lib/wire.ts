// The one channel to the engine: a WebSocket carrying numbered command invocations, their replies
// (in any order) and broadcast events. Events come one per frame ({"event", "payload"}) or several
// in one frame ({"events": [{"event", "payload"}, ...]}), in order either way. What each command takes
// and answers and what each event carries is described in ./commands.

import type { ArgsParam, CommandName, CommandResult, EventName, Events } from './commands';

export type { Invoke } from './commands';
export type EventHandler<E extends EventName = EventName> = (payload: Events[E]) => void;
/** The payloads of one event name that one frame brought, in order (never empty). */
export type BatchHandler<E extends EventName = EventName> = (payloads: Events[E][]) => void;
/** Subscribes to one event; returns the unsubscribe function. */
export type Listen = <E extends EventName>(event: E, handler: EventHandler<E>) => () => void;
export type ListenBatch = <E extends EventName>(event: E, handler: BatchHandler<E>) => () => void;

interface EventMessage {
  event: string;
  payload?: unknown;
}

export interface SocketLike {
  readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export interface WireOptions {
  url: string;
  createSocket?: (url: string) => SocketLike;
  /** Delay before reconnecting after a close, in ms. */
  retryMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  /** Told when a connection attempt fails or an open connection drops (before the next attempt). */
  onClose?: () => void;
  /** Told each time the socket opens, the first time and after every reconnect. */
  onOpen?: () => void;
}

export const CONNECTION_LOST = 'Connection to the engine was lost';
export const NOT_CONNECTED_TO_ENGINE = 'Not connected to the engine';

const OPEN = 1;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: Error) => void;
}

// A poll sends the same argument object every tick; its JSON text is made once.
const argsText = new WeakMap<object, string>();

function argsJson(args: object): string {
  let text = argsText.get(args);
  if (text === undefined) {
    text = JSON.stringify(args);
    argsText.set(args, text);
  }
  return text;
}

export class Wire {
  private socket: SocketLike | null = null;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  /** Calls made before the socket first opened, or while a reconnect is opening it. */
  private queued: { frame: () => string; id: number }[] = [];
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  private batchListeners = new Map<string, Set<(payloads: unknown[]) => void>>();
  private openWaiters: (() => void)[] = [];
  private down = false;
  private readonly createSocket: (url: string) => SocketLike;
  private readonly retryMs: number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;

  constructor(private readonly options: WireOptions) {
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.retryMs = options.retryMs ?? 500;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  }

  start(): void {
    this.open();
  }

  get isOpen(): boolean {
    return this.socket?.readyState === OPEN;
  }

  /** Resolves once the socket is open (at once when it already is). */
  whenOpen(): Promise<void> {
    if (this.isOpen) return Promise.resolve();
    return new Promise((resolve) => this.openWaiters.push(resolve));
  }

  invoke<C extends CommandName>(cmd: C, ...rest: ArgsParam<C>): Promise<CommandResult<C>> {
    const args: object | undefined = rest[0];
    const id = this.nextId++;
    const frame = () => (args === undefined ? JSON.stringify({ id, cmd }) : `{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${argsJson(args)}}`);
    return new Promise<CommandResult<C>>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      if (this.isOpen) {
        this.socket!.send(frame());
      } else if (this.down) {
        // Between a lost connection and the next attempt: fail fast rather than pile up poll ticks.
        this.pending.delete(id);
        reject(new Error(NOT_CONNECTED_TO_ENGINE));
      } else {
        this.queued.push({ frame, id });
      }
    });
  }

  /** Calls `handler` with each payload of `event`, in order. */
  listen<E extends EventName>(event: E, handler: EventHandler<E>): () => void {
    return addTo(this.listeners, event, handler as (payload: unknown) => void);
  }

  /**
   * Calls `handler` once per frame that brings `event`, with all its payloads in order: a burst of
   * events becomes one update of whatever the handler feeds.
   */
  listenBatch<E extends EventName>(event: E, handler: BatchHandler<E>): () => void {
    return addTo(this.batchListeners, event, handler as (payloads: unknown[]) => void);
  }

  private open(): void {
    const socket = this.createSocket(this.options.url);
    this.socket = socket;
    socket.onopen = () => {
      this.down = false;
      const queued = this.queued;
      this.queued = [];
      for (const q of queued) if (this.pending.has(q.id)) socket.send(q.frame());
      const waiters = this.openWaiters;
      this.openWaiters = [];
      for (const w of waiters) w();
      this.options.onOpen?.();
    };
    socket.onmessage = (ev) => this.receive(ev.data);
    socket.onerror = () => {};
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.down = true;
      const lost = [...this.pending.values()];
      this.pending.clear();
      this.queued = [];
      for (const p of lost) p.reject(new Error(CONNECTION_LOST));
      this.options.onClose?.();
      this.setTimer(() => this.open(), this.retryMs);
    };
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (Array.isArray(msg.events)) {
      this.dispatch(msg.events as EventMessage[]);
      return;
    }
    if (typeof msg.event === 'string') {
      this.dispatch([msg as unknown as EventMessage]);
      return;
    }
    if (typeof msg.id !== 'number') {
      // The engine could not read one of our frames at all; nothing is waiting for this answer.
      if ('error' in msg) console.warn('engine refused a frame:', msg.error);
      return;
    }
    const p = this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    if ('error' in msg) p.reject(new Error(String(msg.error)));
    else p.resolve(msg.ok ?? null);
  }

  private dispatch(events: EventMessage[]): void {
    const batches = new Map<string, unknown[]>();
    for (const e of events) {
      if (e === null || typeof e !== 'object' || typeof e.event !== 'string') continue;
      const set = this.listeners.get(e.event);
      if (set) for (const h of [...set]) h(e.payload);
      if (!this.batchListeners.get(e.event)?.size) continue;
      const payloads = batches.get(e.event);
      if (payloads) payloads.push(e.payload);
      else batches.set(e.event, [e.payload]);
    }
    for (const [event, payloads] of batches) for (const h of [...this.batchListeners.get(event)!]) h(payloads);
  }
}

function addTo<H>(map: Map<string, Set<H>>, event: string, handler: H): () => void {
  let set = map.get(event);
  if (!set) {
    set = new Set();
    map.set(event, set);
  }
  set.add(handler);
  return () => {
    set!.delete(handler);
  };
}

/** Reads the access token from the page address fragment (`#token=...`). */
export function tokenFromHash(hash: string): string {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  return params.get('token') ?? '';
}

export function ipcUrl(loc: { protocol: string; host: string; hash: string }): string {
  const scheme = loc.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${loc.host}/ipc?token=${encodeURIComponent(tokenFromHash(loc.hash))}`;
}

/** The engine's error text, unchanged, whatever shape the rejection took. */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
