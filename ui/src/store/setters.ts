export type Updater<T> = T | ((prev: T) => T);

export type SettersOf<T> = {
  [K in keyof T & string as `set${Capitalize<K>}`]: (value: Updater<T[K]>) => void;
};

type SetFn = (partial: (state: never) => object) => void;

export function setterName(field: string): string {
  return `set${field[0].toUpperCase()}${field.slice(1)}`;
}

/** One `setX` per field of `fields`; each accepts a value or a function of the current value. */
export function settersFor<T extends object>(fields: T, set: SetFn): SettersOf<T> {
  const out: Record<string, (v: unknown) => void> = {};
  for (const key of Object.keys(fields)) {
    out[setterName(key)] = (v: unknown) =>
      set((s: never) => ({
        [key]: typeof v === 'function' ? (v as (p: unknown) => unknown)((s as Record<string, unknown>)[key]) : v,
      }));
  }
  return out as SettersOf<T>;
}
