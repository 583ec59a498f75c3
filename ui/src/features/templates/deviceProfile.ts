import type { SimDeviceProfile, SimRegisterDef } from './templateTypes';
import { typeRegisters, type NumericType } from '../../lib/dataTypes';

/** How a quantity is held: a counter is an unsigned 64-bit integer, anything else a float32. */
export function quantityType(q: Pick<SimRegisterDef, 'isCounter'>): NumericType {
  return q.isCounter ? 'uint64' : 'float32';
}

/** Registers one quantity occupies. */
export function quantitySize(q: Pick<SimRegisterDef, 'isCounter'>): number {
  return typeRegisters(quantityType(q));
}

/** The template's size in 16-bit registers, from "baseAddress" on. */
export function templateSize(p: SimDeviceProfile): number {
  let n = 0;
  for (const q of p.registers) n += quantitySize(q);
  return n;
}

/** Registers a slave needs to serve the whole template: its base address plus its size. */
export function templateRegisterCount(p: SimDeviceProfile): number {
  return p.baseAddress + templateSize(p);
}

/** The finer a quantity's noise, the more decimals it is shown with. */
export function decimalsFor(drift: number): number {
  if (drift < 0.01) return 3;
  if (drift < 0.1) return 2;
  return 1;
}

export function templateLabel(p: SimDeviceProfile): string {
  return `${p.manufacturer} ${p.model}`;
}

export function templateSummary(p: SimDeviceProfile): string {
  return `Base address: ${p.baseAddress} | ${p.registers.length} params, ${templateSize(p)} u16 regs`;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function isRegister(v: unknown): v is SimRegisterDef {
  if (typeof v !== 'object' || v === null) return false;
  const r = v as Record<string, unknown>;
  return (
    isText(r.name) &&
    isText(r.unit) &&
    isText(r.description) &&
    isNum(r.initial) &&
    isNum(r.min) &&
    isNum(r.max) &&
    isNum(r.drift) &&
    typeof r.isCounter === 'boolean' &&
    isNum(r.counterRate)
  );
}

/** True when `v` has every key of a device profile with the right kind of value. */
export function isDeviceProfile(v: unknown): v is SimDeviceProfile {
  if (typeof v !== 'object' || v === null) return false;
  const p = v as Record<string, unknown>;
  return (
    isText(p.id) &&
    isText(p.manufacturer) &&
    isText(p.model) &&
    isText(p.description) &&
    Number.isInteger(p.baseAddress) &&
    (p.baseAddress as number) >= 0 &&
    Array.isArray(p.registers) &&
    p.registers.every(isRegister)
  );
}
