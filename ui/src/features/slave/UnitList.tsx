import { useCallback, useEffect, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { addSlaveUnit, removeSlaveUnit, toggleUnitSimulation } from './slaveActions';
import { NumberField } from '../../components/NumberField';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { findTemplate } from '../templates/customTemplates';
import { templateLabel } from '../templates/deviceProfile';

/** One unit behind the slave's port, as slave_units reports it. */
export interface SlaveUnitEntry {
  unit: number | null;
  own: boolean;
  profileId: string | null;
  running: boolean;
}

/** The unit id an added unit gets unless the user gives another: the lowest one not served yet. */
export function nextFreeUnit(units: readonly SlaveUnitEntry[]): number {
  const taken = new Set(units.map((u) => u.unit ?? 1));
  for (let id = 1; id <= 247; id++) if (!taken.has(id)) return id;
  return 247;
}

/**
 * The units behind the slave's port (a gateway): the slave's own and the ones added, each with its own
 * template; picking one shows its tables, identification and faults in the workspace.
 */
export function UnitList() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const shown = useApp((s) => s.slaveUnit);
  const custom = useApp((s) => s.customTemplates);
  const [units, setUnits] = useState<SlaveUnitEntry[]>([]);
  const [unitId, setUnitId] = useState(2);
  const [templateId, setTemplateId] = useState(BUILTIN_TEMPLATES[0]?.id ?? '');
  const [problem, setProblem] = useState<string | null>(null);

  const read = useCallback(async () => {
    try {
      const list = await invoke('slave_units');
      setUnits(list.units);
      setUnitId(nextFreeUnit(list.units));
    } catch {
      setUnits([]);
    }
  }, []);
  // The slave's own template loads a moment after the slave starts, and changes with the template picked.
  const ownTemplate = useApp((s) => s.activeProfile?.id);
  useEffect(() => {
    void read();
  }, [read, ownTemplate]);

  const settle = async (problem: string | null) => {
    setProblem(problem);
    if (problem === null) await read();
  };
  const add = async () => {
    const profile = findTemplate(templateId, BUILTIN_TEMPLATES, store.getState().customTemplates);
    if (profile !== null) await settle(await addSlaveUnit(store, invoke, unitId, profile));
  };
  const remove = async (unit: number) => settle(await removeSlaveUnit(store, invoke, unit));
  const playOrPause = async (u: SlaveUnitEntry & { unit: number }) => {
    const profile = u.profileId === null ? null : findTemplate(u.profileId, BUILTIN_TEMPLATES, store.getState().customTemplates);
    if (profile === null) return setProblem(`Unit ${u.unit}: its template is not among the templates here`);
    await settle(await toggleUnitSimulation(store, invoke, u.unit, profile, u.running));
  };

  return (
    <section className="section" aria-label="Units">
      <h2 className="section-title">Units</h2>
      <ul className="unit-list">
        {units.map((u) => {
          const picked = u.own ? shown === null : shown === u.unit;
          const name = u.unit === null ? 'Every unit id' : `Unit ${u.unit}`;
          return (
            <li key={u.unit ?? 'own'} className="unit-row">
              <button
                type="button"
                className={picked ? 'btn accent unit-name' : 'btn unit-name'}
                aria-pressed={picked}
                title={`${name}: ${u.profileId ?? 'no template'}`}
                onClick={() => store.getState().setSlaveUnit(u.own ? null : u.unit)}
              >
                {name}: {u.profileId ?? 'no template'}
              </button>
              {!u.own && u.unit !== null && (
                <>
                  <button
                    type="button"
                    className="btn"
                    aria-label={`${u.running ? 'Pause' : 'Play'} unit ${u.unit}`}
                    onClick={() => void playOrPause({ ...u, unit: u.unit as number })}
                  >
                    {u.running ? '❚❚' : '▶'}
                  </button>
                  <button type="button" className="btn danger-outline" aria-label={`Remove unit ${u.unit}`} onClick={() => void remove(u.unit as number)}>
                    Remove
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
      <div className="row2">
        <label className="field">
          <span className="label">Unit id</span>
          <NumberField value={unitId} min={1} max={247} onValue={setUnitId} />
        </label>
        <label className="field">
          <span className="label">Template</span>
          <select aria-label="Unit template" value={templateId} onChange={(e) => setTemplateId(e.target.value)}>
            {[...BUILTIN_TEMPLATES, ...custom].map((t) => (
              <option key={t.id} value={t.id}>
                {templateLabel(t)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <button type="button" className="btn full" onClick={() => void add()}>
        Add unit
      </button>
      {problem !== null && <p className="error">{problem}</p>}
    </section>
  );
}
