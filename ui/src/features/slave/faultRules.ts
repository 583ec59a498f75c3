/** A fault rule as `brimlet simulate`'s fleet file writes it (the engine's slave_faults answers these). */
export interface FaultRule {
  kind: 'exception' | 'delay' | 'drop' | 'close' | 'crc' | 'split';
  rate?: number;
  code?: number;
  ms?: number;
  jitterMs?: number;
  after?: number;
  functions?: number[];
  [key: string]: unknown;
}

export interface FaultCounters {
  requests: number;
  exception: number;
  delay: number;
  drop: number;
  close: number;
  crc: number;
  split: number;
}

/** The fields of the rule editor, as text. */
export interface RuleDraft {
  kind: FaultRule['kind'];
  rate: string;
  value: string; // the exception code, the delay in ms, or the requests a connection gets before it closes
  functions: string;
}

export const EMPTY_DRAFT: RuleDraft = { kind: 'exception', rate: '1', value: '4', functions: '' };

/** What a kind's one value means in the editor; none for drop, crc and split. */
export const VALUE_LABELS: Partial<Record<FaultRule['kind'], string>> = { exception: 'Code', delay: 'Delay ms', close: 'After' };

/** The kinds a slave's transport takes: a serial line has no connection to close, TCP no CRC to corrupt. */
export function kindsFor(serial: boolean): FaultRule['kind'][] {
  return serial ? ['exception', 'delay', 'drop', 'crc', 'split'] : ['exception', 'delay', 'drop', 'close'];
}

/** The editor's fields for an existing rule. */
export function draftOf(rule: FaultRule): RuleDraft {
  const value = rule.kind === 'exception' ? rule.code : rule.kind === 'delay' ? rule.ms : rule.kind === 'close' ? rule.after : undefined;
  return { kind: rule.kind, rate: String(rule.rate ?? 1), value: value === undefined ? '' : String(value), functions: (rule.functions ?? []).join(', ') };
}

/** The rule the editor's fields describe, or the reason they describe none. The engine checks the rest. */
export function ruleOf(draft: RuleDraft): FaultRule | string {
  const rule: FaultRule = { kind: draft.kind };
  if (draft.kind !== 'close') {
    const rate = Number(draft.rate);
    if (draft.rate.trim() === '' || !Number.isFinite(rate) || rate < 0 || rate > 1) return 'Rate: a number from 0 to 1';
    rule.rate = rate;
  }
  const label = VALUE_LABELS[draft.kind];
  if (label !== undefined) {
    const n = Number(draft.value);
    if (draft.value.trim() === '' || !Number.isFinite(n) || n < 0) return `${label}: a number of at least 0`;
    if (draft.kind === 'exception') rule.code = n;
    else if (draft.kind === 'delay') rule.ms = n;
    else rule.after = n;
  }
  const functions = draft.functions.split(/[\s,]+/).filter((t) => t !== '');
  if (functions.some((t) => !/^\d{1,3}$/.test(t) || Number(t) < 1 || Number(t) > 127)) return 'Functions: codes from 1 to 127, separated by commas';
  if (functions.length > 0) rule.functions = functions.map(Number);
  return rule;
}

/** "exception 4, rate 0.5, functions 3" */
export function describeRule(rule: FaultRule): string {
  const parts: string[] = [rule.kind];
  if (rule.kind === 'exception') parts[0] += ` ${rule.code}`;
  if (rule.kind === 'delay') parts[0] += ` ${rule.ms} ms`;
  if (rule.kind === 'close') parts[0] += ` after ${rule.after}`;
  if (rule.rate !== undefined && rule.rate !== 1) parts.push(`rate ${rule.rate}`);
  if (rule.functions?.length) parts.push(`functions ${rule.functions.join(' ')}`);
  return parts.join(', ');
}
