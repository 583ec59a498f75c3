import type { CommandArgs, CommandName, CommandResult, EventName, Events, Invoke } from '../lib/commands';

/** How a scripted engine answers one command: a value, an Error to fail with, or a function of the arguments. */
type Answer<C extends CommandName> =
  | CommandResult<C>
  | Error
  | ((args: CommandArgs<C> | undefined) => CommandResult<C> | Error);
export type Answers = { [C in CommandName]?: Answer<C> };

/** An engine that answers each command from a table; a command it has no answer for answers undefined. */
export function scriptedEngine(answers: Answers) {
  const calls: [CommandName, Record<string, unknown> | undefined][] = [];
  const call: Invoke = async (cmd, ...rest) => {
    const args = rest[0] as Record<string, unknown> | undefined;
    calls.push([cmd, args]);
    const a: unknown = answers[cmd];
    const v = typeof a === 'function' ? (a as (x?: Record<string, unknown>) => unknown)(args) : a;
    if (v instanceof Error) throw v;
    return v as CommandResult<typeof cmd>;
  };
  return { calls, call, names: () => calls.map((c) => c[0]) };
}

type Handler = (payload: unknown) => void;

/** Engine events delivered by hand. */
export function eventBus() {
  const handlers = new Map<string, Set<Handler>>();
  return {
    listen: <E extends EventName>(event: E, h: (payload: Events[E]) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h as Handler);
      return () => void handlers.get(event)!.delete(h as Handler);
    },
    emit: <E extends EventName>(event: E, payload: Events[E]) => handlers.get(event)?.forEach((h) => h(payload)),
    count: (event: EventName) => handlers.get(event)?.size ?? 0,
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
