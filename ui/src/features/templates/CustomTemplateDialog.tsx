import { useApp, useAppStore } from '../../store/StoreContext';
import { NumberField } from '../../components/NumberField';
import { Modal } from '../../components/Modal';
import type { SimRegisterDef } from './templateTypes';
import { newRegisterRow } from './customTemplates';
import { saveCustomTemplate } from './templateActions';
import { useEngine } from '../../lib/EngineContext';

type TextKey = 'name' | 'unit';
type NumberKey = 'initial' | 'min' | 'max';

const TEXT_FIELDS: { key: TextKey; placeholder: string }[] = [
  { key: 'name', placeholder: 'Name' },
  { key: 'unit', placeholder: 'Unit' },
];
const NUMBER_FIELDS: { key: NumberKey; placeholder: string }[] = [
  { key: 'initial', placeholder: 'Init' },
  { key: 'min', placeholder: 'Min' },
  { key: 'max', placeholder: 'Max' },
];

function RegisterRow({ reg, index }: { reg: SimRegisterDef; index: number }) {
  const store = useAppStore();
  const setRegs = store.getState().setCustomRegs;
  const edit = (patch: Partial<SimRegisterDef>) => setRegs((rows) => rows.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  return (
    <div className="custom-reg-row">
      {TEXT_FIELDS.map((f) => (
        <input key={f.key} placeholder={f.placeholder} aria-label={`${f.placeholder} ${index + 1}`} value={reg[f.key]} onChange={(e) => edit({ [f.key]: e.target.value })} />
      ))}
      {NUMBER_FIELDS.map((f) => (
        <NumberField key={f.key} placeholder={f.placeholder} aria-label={`${f.placeholder} ${index + 1}`} value={reg[f.key]} onValue={(n) => edit({ [f.key]: n })} />
      ))}
      <button type="button" className="mini" aria-label="Remove register" title="Remove register" onClick={() => setRegs((rows) => rows.filter((_, i) => i !== index))}>
        ×
      </button>
    </div>
  );
}

export function CustomTemplateDialog() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const name = useApp((s) => s.customName);
  const regs = useApp((s) => s.customRegs);
  const editing = useApp((s) => s.editingCustomId !== null);
  const s = store.getState();
  const close = s.closeCustomDialog;
  const save = () => void saveCustomTemplate(store, invoke);
  const canSave = name !== '' && regs.length > 0;
  return (
    <Modal label="Custom device template" onClose={close} className="custom-dialog">
      <span className="dialog-title">{editing ? 'Edit Custom Template' : 'Custom Device Template'}</span>
      <label className="field">
        <span className="label">Template Name</span>
        <input autoFocus placeholder="My Device" value={name} onChange={(e) => s.setCustomName(e.target.value)} />
      </label>
      <h3 className="section-title">Registers</h3>
      <div className="custom-regs">
        {regs.map((r, i) => (
          <RegisterRow key={i} reg={r} index={i} />
        ))}
      </div>
      <button type="button" className="btn small" onClick={() => s.setCustomRegs((rows) => rows.concat(newRegisterRow()))}>
        + Add Register
      </button>
      <button type="button" className="btn accent full" disabled={!canSave} onClick={save}>
        Save Template
      </button>
    </Modal>
  );
}
