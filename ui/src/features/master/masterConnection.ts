import type { StoreApi } from 'zustand';
import type { DeviceState } from '../devices/deviceFields';
import { buildTags, tagBlocks, type Tag, type TagBlock } from '../blocks/readBlock';
import { errorText, type Invoke } from '../../lib/wire';
import type { TcpConfig } from '../../lib/commands';

export type { Invoke } from '../../lib/wire';

/** The settings `connect` takes. */
export type ConnectionRecord = TcpConfig;

export interface Timers {
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  now: () => number;
}

/** A read: the arguments as sent (one object kept for every tick) and how many tags they name. */
type PollArgs = { wire: { blocks: TagBlock[]; detail: true; connection?: string }; tagCount: number };

const browserTimers: Timers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  now: () => performance.now(),
};

/**
 * One device's master connection. Its visible state (connected, values, error, ...) lives in the
 * device's store so panels can read it with narrow selectors; the poll timer and the cancel mark are
 * private because no panel shows them.
 *
 * The engine lends its one client to one call at a time; one more call waits for it and any further
 * one is refused as busy. Reads and writes therefore go out one after another: a poll tick that finds a call
 * still running or waiting is skipped, and a write waits for the read in progress.
 */
export class MasterConnection {
  private timer: unknown = null;
  private cancelled = false;
  private readonly call: Invoke;
  /** Engine calls under way, whatever they are. */
  private inFlight = 0;
  private idleWaiters: (() => void)[] = [];
  /** Settles when the last queued client call has finished. */
  private lane: Promise<unknown> = Promise.resolve();
  /** Client calls running or waiting their turn. */
  private queued = 0;
  /** What each poll tick reads; replaced when the blocks change. */
  private pollArgs: PollArgs | null = null;
  /** Raised when the user disconnects while a bus scan runs; the scan's end then leaves polling off. */
  disconnectedDuringScan = false;
  /** Raised by "Stop Scan"; read and lowered when the bus scan ends. */
  busScanStopRequested = false;
  /** Raised whenever the tags change: an answer for older tags does not match the blocks shown. */
  private tagsGeneration = 0;
  /**
   * Raised by each disconnect. A call still waiting on the old connection (a read of a device that does
   * not answer, until its time-out) neither holds up the next connection's calls nor reports into its state.
   */
  private session = 0;

  constructor(
    private readonly store: StoreApi<DeviceState>,
    call: Invoke,
    private readonly timers: Timers = browserTimers,
    /** The engine connection's name; absent: the default connection. */
    private readonly connection?: string,
  ) {
    this.call = (cmd, ...args) => this.counted(call(cmd, ...args));
  }

  private async counted<T>(pending: Promise<T>): Promise<T> {
    const session = this.session;
    this.inFlight++;
    try {
      return await pending;
    } finally {
      if (session === this.session) {
        this.inFlight--;
        this.wakeIfIdle();
      }
    }
  }

  private get idle(): boolean {
    return this.inFlight === 0 && this.queued === 0;
  }

  private wakeIfIdle(): void {
    if (this.idle) for (const wake of this.idleWaiters.splice(0)) wake();
  }

  /**
   * Resolves once none of this connection's engine calls is in flight or waiting its turn. The engine
   * lends its client to one call at a time, so a call that needs it for long (a bus scan) waits here
   * after stopping the poll timer.
   */
  whenIdle(): Promise<void> {
    return this.idle ? Promise.resolve() : new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  async connect(config: ConnectionRecord): Promise<boolean> {
    this.cancelled = false;
    this.store.setState({ loading: true, error: null });
    try {
      await this.call('connect', { config });
      if (this.cancelled) return false;
      this.store.setState({ connected: true, loading: false });
      return true;
    } catch (e) {
      if (!this.cancelled) this.store.setState({ error: errorText(e), connected: false, loading: false });
      return false;
    }
  }

  /** Abandons a TCP attempt in flight; the engine still finishes it, and its outcome is ignored. */
  cancel(): void {
    this.cancelled = true;
    this.store.setState({ loading: false, connected: false, error: null });
  }

  async disconnect(): Promise<void> {
    this.stopPolling();
    this.session++;
    this.tagsGeneration++;
    this.inFlight = 0;
    this.queued = 0;
    this.lane = Promise.resolve();
    try {
      await this.call('disconnect');
    } catch {
      // The interface counts as disconnected whatever the engine says.
    }
    this.store.setState({ connected: false, values: [], readErrors: [], pollCount: 0, loading: false });
  }

  readTags(tags: Tag[]): Promise<unknown[]> {
    return this.exclusive(() => this.read(this.readArgs(tags)));
  }

  private readArgs(tags: Tag[]): PollArgs {
    const blocks = tagBlocks(tags);
    const wire = this.connection === undefined ? { blocks, detail: true as const } : { blocks, detail: true as const, connection: this.connection };
    return { wire, tagCount: tags.length };
  }

  /**
   * Runs an engine call that borrows the master's client once every call queued before it has
   * finished, so that it does not meet a read or write in progress.
   */
  exclusive<T>(job: () => Promise<T>): Promise<T> {
    // With nothing queued the call goes out at once, as it would without the queue.
    const run = this.queued === 0 ? job() : this.lane.then(job);
    const session = this.session;
    this.queued++;
    const result = run.finally(() => {
      if (session !== this.session) return;
      this.queued--;
      this.wakeIfIdle();
    });
    this.lane = result.catch(() => undefined);
    return result;
  }

  private async read(args: PollArgs): Promise<unknown[]> {
    const started = this.timers.now();
    const generation = this.tagsGeneration;
    const session = this.session;
    try {
      const { values, errors } = detailOf(await this.call('read_blocks', args.wire));
      if (generation !== this.tagsGeneration) return [];
      const latency = Math.round(this.timers.now() - started);
      this.store.setState((s) => ({ latency, values, readErrors: errors, pollCount: s.pollCount + 1, error: null }));
      return values;
    } catch (e) {
      if (session !== this.session) return [];
      const reason = errorText(e);
      // A lost device (not a refused or interrupted call) leaves no value standing: the rows show
      // why they were not read instead of what the device may no longer hold.
      if (generation === this.tagsGeneration && reason.startsWith('Connection lost')) {
        this.store.setState({ error: `Poll failed: ${reason}`, values: [], readErrors: Array<string>(args.tagCount).fill(reason) });
      } else {
        this.store.setState({ error: `Poll failed: ${reason}` });
      }
      return [];
    }
  }

  /** Writes one value; resolves with why the write failed, or null once the device took it. */
  writeTag(tag: Tag, value: number | string): Promise<string | null> {
    this.store.setState({ writeError: null });
    return this.exclusive(async () => {
      try {
        await this.call('write_tag', { tag, value });
        return null;
      } catch (e) {
        const reason = errorText(e);
        this.store.setState({ writeError: `Write to ${tag.name} failed: ${reason}` });
        return reason;
      }
    });
  }

  /** Reads every interval; a tick that comes while a read or write is still under way is skipped. */
  startPolling(tags: Tag[], intervalMs: number): void {
    this.stopPolling();
    // The same argument object every tick lets the wire reuse its JSON text.
    this.pollArgs = this.readArgs(tags);
    const tick = () => {
      const args = this.pollArgs;
      if (this.queued === 0 && args !== null) void this.exclusive(() => this.read(args));
    };
    this.timer = this.timers.setInterval(tick, intervalMs);
    tick();
  }

  /**
   * Reads `tags` from the next tick on, without a reconnect; values read for the old tags are dropped,
   * so that no value is shown on a row it was not read for.
   */
  setPollTags(tags: Tag[]): void {
    this.tagsGeneration++;
    this.store.setState({ values: [], readErrors: [] });
    if (this.pollArgs !== null) this.pollArgs = this.readArgs(tags);
  }

  stopPolling(): void {
    if (this.timer !== null) {
      this.timers.clearInterval(this.timer);
      this.timer = null;
    }
    this.pollArgs = null;
  }

  get polling(): boolean {
    return this.timer !== null;
  }

  setConnected(connected: boolean): void {
    this.store.setState({ connected });
  }
}

/** The values of a detailed read answer and the reason beside each (null where it was read). */
export function detailOf(answer: unknown): { values: unknown[]; errors: (string | null)[] } {
  const a = (typeof answer === 'object' && answer !== null ? answer : {}) as { values?: unknown; errors?: unknown };
  const values = Array.isArray(a.values) ? a.values : Array.isArray(answer) ? answer : [];
  const errors = Array.isArray(a.errors) ? a.errors.map((e) => (typeof e === 'string' ? e : null)) : [];
  return { values, errors };
}

/** The status bar's line about the last poll's failed tags, or null when every tag was read. */
export function readErrorSummary(errors: readonly (string | null)[]): string | null {
  const failed = errors.filter((e): e is string => e !== null);
  if (failed.length === 0) return null;
  return `${failed.length} of ${errors.length} not read: ${failed[0]}`;
}

/** Whether the last poll got no value at all: the device does not answer. */
export function nothingRead(errors: readonly (string | null)[]): boolean {
  return errors.length > 0 && errors.every((e) => e !== null);
}

/** The poll reads the blocks as they are now: an added, removed or imported block counts from the next tick. */
export function installPollFollowsBlocks(store: StoreApi<DeviceState>, m: MasterConnection): () => void {
  return store.subscribe((s, prev) => {
    if (s.blocks !== prev.blocks) m.setPollTags(buildTags(s.blocks));
  });
}
