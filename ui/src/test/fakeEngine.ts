/** An engine that answers each command from a table: a value, an Error to fail with, or a function of the arguments. */
export function scriptedEngine(answers: Record<string, unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const call = async <T,>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
    calls.push([cmd, args]);
    const a = answers[cmd];
    const v = typeof a === 'function' ? (a as (x?: Record<string, unknown>) => unknown)(args) : a;
    if (v instanceof Error) throw v;
    return v as T;
  };
  return { calls, call, names: () => calls.map((c) => c[0]) };
}

type Handler = (payload: unknown) => void;

/** Engine events delivered by hand. */
export function eventBus() {
  const handlers = new Map<string, Set<Handler>>();
  return {
    listen: (event: string, h: Handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h);
      return () => void handlers.get(event)!.delete(h);
    },
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    count: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

/** Repeating timers fired by hand. */
export function manualTimers() {
  const live = new Map<number, { fn: () => void; ms: number }>();
  let next = 1;
  return {
    timers: {
      setInterval: (fn: () => void, ms: number) => (live.set(next, { fn, ms }), next++),
      clearInterval: (h: unknown) => void live.delete(h as number),
    },
    fire: () => [...live.values()].forEach((t) => t.fn()),
    periods: () => [...live.values()].map((t) => t.ms),
  };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
