import { useState } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { getMaster } from '../master/masterConnection';
import { buildTags } from '../blocks/readBlock';
import { WRITE_TYPES, writeNumber, writeTarget } from './writeValue';
import { Modal } from '../../components/Modal';

export function WriteDialog() {
  const tag = useApp((s) => s.editingTag)!;
  const [type, setType] = useState(tag.type || 'float64');
  const [text, setText] = useState(tag.type === 'bool' ? '' : tag.currentValue);
  const [busy, setBusy] = useState(false);
  const close = () => getAppStore().getState().setEditingTag(null);
  const isBool = type === 'bool';
  const canWrite = (isBool || text !== '') && !busy;

  const write = async () => {
    if (!canWrite) return;
    setBusy(true);
    const s = getAppStore().getState();
    s.addLog('tx', `Write ${text} (${type}) to ${tag.name}`);
    const master = getMaster();
    await master.writeTag(writeTarget(tag, type), writeNumber(text, type));
    await master.readTags(buildTags(getAppStore().getState().blocks));
    // On a slow line the user may have closed this dialog and opened another meanwhile.
    if (getAppStore().getState().editingTag === tag) close();
  };

  return (
    <Modal label="Write value" onClose={close} className="write-dialog">
      <div className="dialog-head">
        <span className="dialog-title">Write Value</span>
        <span className="tag-chip">{tag.name}</span>
      </div>
      <label className="field">
        <span className="label">Type</span>
        <select value={type} onChange={(e) => setType(e.target.value)}>
          {WRITE_TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <div className="field">
        <span className="label">Value</span>
        {isBool ? (
          <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
            {['false', 'true'].map((v) => (
              <button key={v} type="button" className={text === v ? 'btn on' : 'btn'} aria-pressed={text === v} onClick={() => setText(v)}>
                {v === 'true' ? 'True' : 'False'}
              </button>
            ))}
          </div>
        ) : (
          <input
            autoFocus
            className="mono"
            aria-label="Value"
            value={text}
            placeholder={tag.currentValue ? `Current: ${tag.currentValue}` : 'Enter value'}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && void write()}
          />
        )}
      </div>
      <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
        <button type="button" className="btn" onClick={close}>
          Cancel
        </button>
        <button type="button" className="btn accent" style={{ opacity: text === '' ? 0.4 : undefined }} disabled={!canWrite} onClick={() => void write()}>
          Write
        </button>
      </div>
    </Modal>
  );
}
