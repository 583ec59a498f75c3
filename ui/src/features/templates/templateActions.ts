import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import { BUILTIN_TEMPLATES } from './builtinTemplates';
import { findTemplate } from './customTemplates';
import { applyProfile } from './applyProfile';

/** Back to the plain register editor: no template, and no simulation writing into the registers. */
export async function leaveTemplate(store: AppStore, call: Invoke): Promise<void> {
  if (store.getState().simRunning) {
    try {
      await call('sim_stop');
    } catch {
      // Nothing runs any more either way.
    }
  }
  store.setState({ activeProfile: null, simRunning: false, simValues: [] });
  store.getState().addLog('info', 'Template cleared: plain register editor', 'slave');
}

/** Serves the built-in or custom template `id`, or none with "". */
export async function chooseTemplate(store: AppStore, call: Invoke, id: string): Promise<void> {
  if (id === (store.getState().activeProfile?.id ?? '')) return;
  if (id === '') return leaveTemplate(store, call);
  const t = findTemplate(id, BUILTIN_TEMPLATES, store.getState().customTemplates);
  if (t) await applyProfile(store, call, t);
}

/** Removes a custom template; the slave serving it goes back to the plain register editor. */
export async function deleteTemplate(store: AppStore, call: Invoke, id: string): Promise<void> {
  const s = store.getState();
  if (s.activeProfile?.id === id) void leaveTemplate(store, call);
  s.deleteCustomTemplate(id);
}

/** Saves the dialog's template; when it is the template in use, the slave serves the new one. */
export async function saveCustomTemplate(store: AppStore, call: Invoke): Promise<void> {
  const saved = store.getState().saveCustomTemplate();
  if (saved !== null && store.getState().activeProfile?.id === saved.id) await applyProfile(store, call, saved);
}
