import { useRef, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { templateLabel, templateSummary } from './deviceProfile';
import { chooseTemplate, deleteTemplate } from './templateActions';
import type { SimDeviceProfile } from './templateTypes';
import { LiveValues, SimulationRow } from '../simulator/SimulationControls';

const NEW_CUSTOM = '\u0000new-custom';

function byManufacturer(templates: readonly SimDeviceProfile[]): [string, SimDeviceProfile[]][] {
  const groups = new Map<string, SimDeviceProfile[]>();
  for (const t of templates) groups.set(t.manufacturer, [...(groups.get(t.manufacturer) ?? []), t]);
  return [...groups.entries()];
}

function TemplateSelect() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const active = useApp((s) => s.activeProfile);
  const custom = useApp((s) => s.customTemplates);
  // Stepping through the closed list with the arrow keys only marks a choice; Enter or leaving the
  // list applies it, so the slave is not restarted at every step.
  const [pending, setPending] = useState<string | null>(null);
  const byKeyboard = useRef(false);
  const choose = (id: string) => {
    setPending(null);
    if (id === NEW_CUSTOM) store.getState().newCustomTemplate();
    else void chooseTemplate(store, invoke, id);
  };
  return (
    <select
      aria-label="Device template"
      value={pending ?? active?.id ?? ''}
      onKeyDown={(e) => {
        byKeyboard.current = e.key !== 'Enter';
        if (e.key === 'Enter' && pending !== null) choose(pending);
      }}
      onMouseDown={() => (byKeyboard.current = false)}
      onBlur={() => pending !== null && choose(pending)}
      onChange={(e) => (byKeyboard.current ? setPending(e.target.value) : choose(e.target.value))}
    >
      <option value="">Select device...</option>
      {/* Grouped by maker, so that the closed select shows a model name that fits the panel. */}
      {byManufacturer(BUILTIN_TEMPLATES).map(([maker, templates]) => (
        <optgroup key={maker} label={maker}>
          {templates.map((t) => (
            <option key={t.id} value={t.id}>
              {t.model}
            </option>
          ))}
        </optgroup>
      ))}
      {custom.length > 0 && (
        <optgroup label="Custom">
          {custom.map((t, i) => (
            <option key={`${t.id}-${i}`} value={t.id}>
              {t.model}
            </option>
          ))}
        </optgroup>
      )}
      <option value={NEW_CUSTOM}>+ New Custom...</option>
    </select>
  );
}

/** Edit and Delete for the custom template in use. */
function CustomTemplateActions({ template }: { template: SimDeviceProfile }) {
  const { invoke } = useEngine();
  const store = useAppStore();
  return (
    <div className="btn-wrap">
      <button type="button" className="btn small" onClick={() => store.getState().editCustomTemplate(template)}>
        Edit Template
      </button>
      <button type="button" className="btn danger small" onClick={() => {
          if (window.confirm(`Delete the custom template "${template.model}"?`)) void deleteTemplate(store, invoke, template.id);
        }}>
        Delete Template
      </button>
    </div>
  );
}

export function TemplatePanel() {
  const active = useApp((s) => s.activeProfile);
  const running = useApp((s) => s.slaveRunning);
  const custom = useApp((s) => (active !== null && s.customTemplates.some((t) => t.id === active.id) ? active : null));
  const otherUnit = useApp((s) => (s.slaveRunning ? s.slaveUnit : null));
  return (
    <div className="template-panel">
      <h2 className="section-title">Device Template</h2>
      {otherUnit !== null && (
        <p className="muted template-unit-note">
          The slave&apos;s own unit. Unit {otherUnit} keeps the template it was added with; play or pause it in Units.
        </p>
      )}
      <TemplateSelect />
      {custom && <CustomTemplateActions template={custom} />}
      {active && (
        <p className="template-info">
          <strong className="template-name">{templateLabel(active)}</strong>
          <br />
          {active.description}
          <br />
          {templateSummary(active)}
        </p>
      )}
      {active && running && <SimulationRow />}
      {active && <LiveValues profile={active} />}
    </div>
  );
}
