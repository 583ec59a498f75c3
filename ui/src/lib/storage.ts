import { errorText, invoke } from './wire';

// The engine keeps the key-value data in its data directory; the page reads one snapshot at start
// and then answers reads from this mirror so that store creation stays synchronous.
let mirror: Record<string, string> = {};

/** Reads the snapshot; resolves with the error text when that failed (the mirror is then empty). */
export async function loadStorage(): Promise<string | null> {
  mirror = {};
  try {
    const all = await invoke('storage_get_all');
    if (all && typeof all === 'object') {
      for (const [k, v] of Object.entries(all)) if (typeof v === 'string') mirror[k] = v;
    }
    return null;
  } catch (e) {
    const text = errorText(e);
    console.warn('storage unavailable:', text);
    return text;
  }
}

export function storageGet(key: string): string | null {
  return Object.prototype.hasOwnProperty.call(mirror, key) ? mirror[key] : null;
}

type Writer = (cmd: 'storage_set' | 'storage_remove', args: { key: string; value?: string }) => Promise<unknown>;
let writer: Writer = (cmd, { key, value }) => (cmd === 'storage_set' ? invoke(cmd, { key, value }) : invoke(cmd, { key }));

function writeThrough(cmd: 'storage_set' | 'storage_remove', args: { key: string; value?: string }): void {
  Promise.resolve()
    .then(() => writer(cmd, args))
    .catch((e) => console.warn(`${cmd} failed:`, e));
}

export function storageSet(key: string, value: string): void {
  mirror[key] = value;
  writeThrough('storage_set', { key, value });
}

export function storageRemove(key: string): void {
  delete mirror[key];
  writeThrough('storage_remove', { key });
}

/** For tests: start from a known mirror, with writes going to `write` instead of the engine. */
export function seedStorage(values: Record<string, string>, write: Writer = async () => null): void {
  mirror = { ...values };
  writer = write;
}
