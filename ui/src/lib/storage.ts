import { errorText, type Invoke } from './wire';

/**
 * The key-value data the engine keeps in its data directory. The page reads one snapshot at start
 * and then answers reads from this mirror, so that store creation stays synchronous; writes go
 * through to the engine.
 */
export interface Storage {
  /** Reads the snapshot; resolves with the error text when that failed (the mirror is then empty). */
  load: () => Promise<string | null>;
  get: (key: string) => string | null;
  set: (key: string, value: string) => void;
  remove: (key: string) => void;
}

export function createStorage(call: Invoke): Storage {
  let mirror: Record<string, string> = {};
  const writeThrough = (write: () => Promise<unknown>, what: string) => {
    Promise.resolve()
      .then(write)
      .catch((e) => console.warn(`${what} failed:`, e));
  };
  return {
    load: async () => {
      mirror = {};
      try {
        const all = await call('storage_get_all');
        if (all && typeof all === 'object') {
          for (const [k, v] of Object.entries(all)) if (typeof v === 'string') mirror[k] = v;
        }
        return null;
      } catch (e) {
        const text = errorText(e);
        console.warn('storage unavailable:', text);
        return text;
      }
    },
    get: (key) => (Object.prototype.hasOwnProperty.call(mirror, key) ? mirror[key] : null),
    set: (key, value) => {
      mirror[key] = value;
      writeThrough(() => call('storage_set', { key, value }), 'storage_set');
    },
    remove: (key) => {
      delete mirror[key];
      writeThrough(() => call('storage_remove', { key }), 'storage_remove');
    },
  };
}
