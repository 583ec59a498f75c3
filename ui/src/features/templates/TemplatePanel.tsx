import { useRef, useState } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { invoke } from '../../lib/wire';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { findTemplate } from './customTemplates';
import { templateLabel, templateSummary } from './deviceProfile';
import { applyProfile } from './applyProfile';
import type { SimDeviceProfile } from './templateTypes';
import { LiveValues, SimulationRow } from '../simulator/SimulationControls';

const NEW_CUSTOM = '\u0000new-custom';

function byManufacturer(templates: readonly SimDeviceProfile[]): [string, SimDeviceProfile[]][] {
  const groups = new Map<string, SimDeviceProfile[]>();
  for (const t of templates) groups.set(t.manufacturer, [...(groups.get(t.manufacturer) ?? []), t]);
  return [...groups.entries()];
}

/** Back to the plain register editor: no template, and no simulation writing into the registers. */
async function leaveTemplate(): Promise<void> {
  const store = getAppStore();
  if (store.getState().simRunning) {
    try {
      await invoke('sim_stop');
    } catch {
      // Nothing runs any more either way.
    }
  }
  store.setState({ activeProfile: null, simRunning: false, simValues: [] });
  store.getState().addLog('info', 'Template cleared: plain register editor', 'slave');
}

function TemplateSelect() {
  const active = useApp((s) => s.activeProfile);
  const custom = useApp((s) => s.customTemplates);
  // Stepping through the closed list with the arrow keys only marks a choice; Enter or leaving the
  // list applies it, so the slave is not restarted at every step.
  const [pending, setPending] = useState<string | null>(null);
  const byKeyboard = useRef(false);
  const choose = (id: string) => {
    setPending(null);
    if (id === (getAppStore().getState().activeProfile?.id ?? '')) return;
    if (id === NEW_CUSTOM) {
      getAppStore().setState({ showCustomDialog: true, editingCustomId: null });
      return;
    }
    if (id === '') {
      void leaveTemplate();
      return;
    }
    const t = findTemplate(id, BUILTIN_TEMPLATES, getAppStore().getState().customTemplates);
    if (t) void applyProfile(getAppStore(), invoke, t);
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

function deleteTemplate(t: SimDeviceProfile): void {
  if (!window.confirm(`Delete the custom template "${t.model}"?`)) return;
  const s = getAppStore().getState();
  if (s.activeProfile?.id === t.id) void leaveTemplate();
  s.deleteCustomTemplate(t.id);
}

/** Edit and Delete for the custom template in use. */
function CustomTemplateActions({ template }: { template: SimDeviceProfile }) {
  return (
    <div className="btn-wrap">
      <button type="button" className="btn small" onClick={() => getAppStore().getState().editCustomTemplate(template)}>
        Edit Template
      </button>
      <button type="button" className="btn danger small" onClick={() => deleteTemplate(template)}>
        Delete Template
      </button>
    </div>
  );
}

export function TemplatePanel() {
  const active = useApp((s) => s.activeProfile);
  const running = useApp((s) => s.slaveRunning);
  const custom = useApp((s) => (active !== null && s.customTemplates.some((t) => t.id === active.id) ? active : null));
  return (
    <div className="template-panel">
      <h2 className="section-title">Device Template</h2>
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
