import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice, StoreEnv } from '../../store/slice';
import { buildCustomTemplate, CUSTOM_TEMPLATES_KEY, FIRST_REGISTER_ROW, readStoredTemplates } from '../templates/customTemplates';
import type { SimDeviceProfile, SimRegisterDef } from '../templates/templateTypes';

export interface SimFields {
  activeProfile: SimDeviceProfile | null;
  simValues: number[];
  simRunning: boolean;
  simSpeed: number;
  customTemplates: SimDeviceProfile[];
  showCustomDialog: boolean;
  customName: string;
  customRegs: SimRegisterDef[];
  /** The custom template the dialog edits; null while it makes a new one. */
  editingCustomId: string | null;
  lockedRegs: Set<number>;
}

export interface SimActions {
  /**
   * Appends the dialog's template to the custom templates (or, when it edits one, puts it in that
   * one's place), stores the list and closes the dialog; returns the template saved.
   */
  saveCustomTemplate: () => SimDeviceProfile | null;
  /** Opens the dialog on a custom template's name and registers. */
  editCustomTemplate: (template: SimDeviceProfile) => void;
  /** Opens the dialog on a new template. */
  newCustomTemplate: () => void;
  /** Closes the dialog; an edit's rows are dropped, a new template's kept for the next time. */
  closeCustomDialog: () => void;
  /** Removes a custom template from the list and stores the list. */
  deleteCustomTemplate: (id: string) => void;
}

export type SimSlice = SimFields & SettersOf<SimFields> & SimActions;

export const createSimSlice =
  (env: StoreEnv): Slice<SimSlice> =>
  (set, get) => {
    const fields: SimFields = {
      activeProfile: null,
      simValues: [],
      simRunning: false,
      simSpeed: 1000,
      customTemplates: readStoredTemplates(env.storageGet(CUSTOM_TEMPLATES_KEY)),
      showCustomDialog: false,
      customName: '',
      customRegs: [{ ...FIRST_REGISTER_ROW }],
      editingCustomId: null,
      lockedRegs: new Set(),
    };
    const store = (list: SimDeviceProfile[]) => env.storageSet(CUSTOM_TEMPLATES_KEY, JSON.stringify(list));
    return {
      ...fields,
      ...settersFor(fields, set),
      saveCustomTemplate: () => {
        const s = get();
        if (s.customName === '') return null;
        const editing = s.editingCustomId;
        const built = buildCustomTemplate(s.customName, s.customRegs, env.now());
        const template = editing === null ? built : { ...built, id: editing };
        const list = editing === null ? s.customTemplates.concat(template) : s.customTemplates.map((t) => (t.id === editing ? template : t));
        store(list);
        // An edit's rows are that template's: a new template starts from the rows of the last new one.
        const rows = editing === null ? {} : { customRegs: [{ ...FIRST_REGISTER_ROW }] };
        set({ customTemplates: list, showCustomDialog: false, customName: '', editingCustomId: null, ...rows });
        s.addLog('info', `Saved custom template: ${s.customName}`, 'slave');
        return template;
      },
      newCustomTemplate: () => set({ showCustomDialog: true, editingCustomId: null }),
      closeCustomDialog: () =>
        set((s) => (s.editingCustomId !== null ? { showCustomDialog: false, editingCustomId: null, customName: '', customRegs: [{ ...FIRST_REGISTER_ROW }] } : { showCustomDialog: false })),
      editCustomTemplate: (template) =>
        set({ showCustomDialog: true, editingCustomId: template.id, customName: template.model, customRegs: template.registers.map((r) => ({ ...r })) }),
      deleteCustomTemplate: (id) => {
        const s = get();
        const gone = s.customTemplates.find((t) => t.id === id);
        if (!gone) return;
        const list = s.customTemplates.filter((t) => t.id !== id);
        store(list);
        set({ customTemplates: list });
        s.addLog('info', `Deleted custom template: ${gone.model}`, 'slave');
      },
    };
  };
