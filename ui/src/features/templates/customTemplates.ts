import type { SimDeviceProfile, SimRegisterDef } from './templateTypes';
import { isDeviceProfile } from './deviceProfile';

export const CUSTOM_TEMPLATES_KEY = 'brimlet-custom-templates';

/** A register row of the custom-template dialog as "+ Add Register" makes it. */
export function newRegisterRow(name = ''): SimRegisterDef {
  return { name, unit: '', description: '', initial: 0, min: 0, max: 65535, drift: 1, isCounter: false, counterRate: 0 };
}

export const FIRST_REGISTER_ROW = newRegisterRow('Value');

/**
 * The stored custom templates. Absent or unreadable text gives an empty list; entries that are not
 * device profiles (a hand-edited file) are left out, since drawing or simulating them would fail.
 */
export function readStoredTemplates(text: string | null): SimDeviceProfile[] {
  if (text === null) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter(isDeviceProfile) : [];
  } catch {
    return [];
  }
}

export function buildCustomTemplate(name: string, registers: readonly SimRegisterDef[], savedAt: number): SimDeviceProfile {
  return {
    id: `custom-${savedAt}`,
    manufacturer: 'Custom',
    model: name,
    description: `Custom template: ${name}`,
    baseAddress: 0,
    registers: registers.map((r) => ({ ...r })),
  };
}

/** The template a selector entry stands for: built-in templates first, then custom ones. */
export function findTemplate(id: string, builtin: readonly SimDeviceProfile[], custom: readonly SimDeviceProfile[]): SimDeviceProfile | null {
  return builtin.find((t) => t.id === id) ?? custom.find((t) => t.id === id) ?? null;
}
