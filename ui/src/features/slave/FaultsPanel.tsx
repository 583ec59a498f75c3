import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../store/StoreContext';
import { errorText } from '../../lib/wire';
import { useEngine } from '../../lib/EngineContext';
import { EMPTY_DRAFT, VALUE_LABELS, describeRule, draftOf, kindsFor, ruleOf, type FaultCounters, type FaultRule, type RuleDraft } from './faultRules';
import { unitArgs } from './unitArgs';

const POLL_MS = 1000;

/**
 * The slave's fault rules, the same as `brimlet simulate` takes: added, edited and removed while it
 * serves, with the counts of the requests they saw and the faults they injected.
 */
export function FaultsPanel() {
  const { invoke } = useEngine();
  const running = useApp((s) => s.slaveRunning);
  const serial = useApp((s) => s.slaveTransport !== 'tcp');
  const unit = useApp((s) => s.slaveUnit);
  const [rules, setRules] = useState<FaultRule[]>([]);
  const [counters, setCounters] = useState<FaultCounters | null>(null);
  const [draft, setDraft] = useState<RuleDraft>(EMPTY_DRAFT);
  const [editing, setEditing] = useState<number | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const read = useCallback(async () => {
    try {
      const report = await invoke('slave_faults', unitArgs(unit));
      setRules(report.faults);
      setCounters(report.counters);
    } catch {
      // The next period tries again.
    }
  }, [unit]);
  useEffect(() => {
    if (!running) return;
    void read();
    const timer = setInterval(() => void read(), POLL_MS);
    return () => clearInterval(timer);
  }, [running, read]);

  const send = async (next: FaultRule[]) => {
    try {
      await invoke('slave_set_faults', { faults: next, ...unitArgs(unit) });
    } catch (e) {
      setProblem(errorText(e));
      return false;
    }
    setProblem(null);
    await read();
    return true;
  };
  const save = async () => {
    const rule = ruleOf(draft);
    if (typeof rule === 'string') {
      setProblem(rule);
      return;
    }
    const next = editing === null ? [...rules, rule] : rules.map((r, i) => (i === editing ? rule : r));
    if (await send(next)) {
      setEditing(null);
      setDraft(EMPTY_DRAFT);
    }
  };

  if (!running) return null;
  const valueLabel = VALUE_LABELS[draft.kind];
  return (
    <section className="template-panel" aria-label="Faults">
      <h2 className="section-title">Faults</h2>
      {rules.length === 0 ? (
        <p className="hint">No fault rules: every request is answered</p>
      ) : (
        <ul className="fault-rules">
          {rules.map((rule, i) => (
            <li key={i} className="row gap6">
              <span className="mono">{describeRule(rule)}</span>
              <button
                type="button"
                className="btn tiny"
                onClick={() => {
                  setEditing(i);
                  setDraft(draftOf(rule));
                }}
              >
                Edit
              </button>
              <button type="button" className="btn tiny danger" onClick={() => void send(rules.filter((_, j) => j !== i))}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="fault-editor row gap6">
        <select aria-label="Fault kind" value={draft.kind} onChange={(e) => setDraft({ ...draft, kind: e.target.value as FaultRule['kind'], value: e.target.value === 'exception' ? '4' : '0' })}>
          {kindsFor(serial).map((k) => (
            <option key={k} value={k}>
              {k}
            </option>
          ))}
        </select>
        {draft.kind !== 'close' && <input aria-label="Fault rate" className="mono" size={4} value={draft.rate} onChange={(e) => setDraft({ ...draft, rate: e.target.value })} />}
        {valueLabel !== undefined && (
          <input aria-label={`Fault ${valueLabel.toLowerCase()}`} className="mono" size={5} value={draft.value} onChange={(e) => setDraft({ ...draft, value: e.target.value })} />
        )}
        <input aria-label="Fault functions" placeholder="functions" className="mono" size={8} value={draft.functions} onChange={(e) => setDraft({ ...draft, functions: e.target.value })} />
        <button type="button" className="btn small" onClick={() => void save()}>
          {editing === null ? 'Add rule' : 'Save rule'}
        </button>
      </div>
      {problem !== null && (
        <p className="status-error" role="alert">
          {problem}
        </p>
      )}
      {counters !== null && (
        <p className="hint" aria-label="Fault counters">
          {`${counters.requests} requests · ${counters.exception} exceptions · ${counters.delay} delayed · ${counters.drop} dropped · ${counters.close} closed`}
          {serial ? ` · ${counters.crc} bad CRC · ${counters.split} split` : ''}
        </p>
      )}
    </section>
  );
}
