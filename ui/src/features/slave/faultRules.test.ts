import { describe, expect, test } from 'vitest';
import { draftOf, ruleOf, type RuleDraft } from './faultRules';

describe('fault rule editor', () => {
  test('fields become the rule the engine takes, or the reason they do not', () => {
    const cases: [RuleDraft, ReturnType<typeof ruleOf>][] = [
      [{ kind: 'exception', rate: '0.5', value: '4', functions: '3, 16' }, { kind: 'exception', rate: 0.5, code: 4, functions: [3, 16] }],
      [{ kind: 'delay', rate: '1', value: '250', functions: '' }, { kind: 'delay', rate: 1, ms: 250 }],
      [{ kind: 'close', rate: 'ignored', value: '2', functions: '' }, { kind: 'close', after: 2 }],
      [{ kind: 'drop', rate: '1.5', value: '', functions: '' }, 'Rate: a number from 0 to 1'],
      [{ kind: 'exception', rate: '1', value: '', functions: '' }, 'Code: a number of at least 0'],
      [{ kind: 'drop', rate: '1', value: '', functions: '3, x' }, 'Functions: codes from 1 to 127, separated by commas'],
    ];
    for (const [draft, rule] of cases) expect(ruleOf(draft)).toEqual(rule);
  });

  test('a rule from the engine edits back into the same rule', () => {
    const rule = { kind: 'exception' as const, rate: 0.25, code: 6, functions: [4] };
    expect(ruleOf(draftOf(rule))).toEqual(rule);
  });
});
