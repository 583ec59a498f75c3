import type { SimDeviceProfile } from './templateTypes';
import { isDeviceProfile } from './deviceProfile';

// The built-in templates are data in the repository's templates/ folder, shared with the engine;
// the bundler reads them when the interface is built.
const files = import.meta.glob<unknown>('../../../../templates/*.json', { eager: true, import: 'default' });

const fileOf = (name: string) => files[`../../../../templates/${name}.json`];

function load(): SimDeviceProfile[] {
  const order = fileOf('index');
  if (!Array.isArray(order)) throw new Error('templates/index.json must list the template ids');
  return order.map((id) => {
    const t = fileOf(String(id));
    if (!isDeviceProfile(t) || t.id !== id) throw new Error(`templates/${id}.json is not the device profile "${id}"`);
    return t;
  });
}

/** The built-in templates, in the order the selector lists them. */
export const BUILTIN_TEMPLATES: readonly SimDeviceProfile[] = load();
