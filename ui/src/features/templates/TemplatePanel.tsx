import { useApp, getAppStore } from '../../store/store';
import { invoke } from '../../lib/wire';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { findTemplate } from './customTemplates';
import { templateLabel, templateSummary } from './deviceProfile';
import { applyProfile } from './applyProfile';
import { LiveValues, SimulationRow } from '../simulator/SimulationControls';

const NEW_CUSTOM = '\u0000new-custom';

function TemplateSelect() {
  const active = useApp((s) => s.activeProfile);
  const custom = useApp((s) => s.customTemplates);
  const choose = (id: string) => {
    if (id === NEW_CUSTOM) {
      getAppStore().getState().setShowCustomDialog(true);
      return;
    }
    const t = findTemplate(id, BUILTIN_TEMPLATES, getAppStore().getState().customTemplates);
    if (t) void applyProfile(getAppStore(), invoke, t);
  };
  return (
    <select aria-label="Device template" value={active?.id ?? ''} onChange={(e) => choose(e.target.value)}>
      <option value="">Select device...</option>
      <optgroup label="Built-in">
        {BUILTIN_TEMPLATES.map((t) => (
          <option key={t.id} value={t.id}>
            {templateLabel(t)}
          </option>
        ))}
      </optgroup>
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

export function TemplatePanel() {
  const active = useApp((s) => s.activeProfile);
  const running = useApp((s) => s.slaveRunning);
  return (
    <div className="template-panel">
      <h2 className="section-title">Device Template</h2>
      <TemplateSelect />
      {active && (
        <p className="template-info">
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
