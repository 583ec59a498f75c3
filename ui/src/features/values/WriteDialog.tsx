import { useState } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { TYPE_LABELS, parseWriteValue } from './writeValue';
import { writeAndReadBack } from './writeActions';
import { Modal } from '../../components/Modal';

export function WriteDialog() {
  const tag = useDevice((d) => d.editingTag)!;
  const isBool = tag.type === 'bool';
  const typeLabel = TYPE_LABELS[tag.type] ?? tag.type;
  const [text, setText] = useState(isBool ? '' : tag.currentValue);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const { store, master } = useDeviceEntry();
  const close = () => store.setEditingTag(null);
  const canWrite = text !== '' && !busy;

  const write = async () => {
    if (!canWrite) return;
    const parsed = parseWriteValue(text, tag.type);
    if (!parsed.ok) {
      setProblem(parsed.error);
      return;
    }
    setBusy(true);
    setProblem(null);
    const failure = await writeAndReadBack(store, master, tag, isBool ? text : text.trim(), parsed.value);
    if (failure !== null) {
      setProblem(failure);
      setBusy(false);
      return;
    }
    // On a slow line the user may have closed this dialog and opened another meanwhile.
    if (store.getState().editingTag === tag) close();
  };

  const edit = (value: string) => {
    setText(value);
    setProblem(null);
  };

  return (
    <Modal label="Write value" onClose={close} className="write-dialog">
      <div className="dialog-head">
        <span className="dialog-title">Write Value</span>
        <span className="tag-chip">{tag.name}</span>
      </div>
      <div className="field">
        <span className="label">Type</span>
        <span className="mono" aria-label="Type">
          {typeLabel}
        </span>
      </div>
      <div className="field">
        <span className="label">Value</span>
        {isBool ? (
          <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
            {['false', 'true'].map((v) => (
              <button key={v} type="button" className={text === v ? 'btn on' : 'btn'} aria-pressed={text === v} onClick={() => edit(v)}>
                {v === 'true' ? 'True' : 'False'}
              </button>
            ))}
          </div>
        ) : (
          <input
            autoFocus
            className="mono"
            aria-label="Value"
            aria-invalid={problem !== null}
            aria-describedby={problem !== null ? 'write-problem' : undefined}
            value={text}
            placeholder={tag.currentValue ? `Current: ${tag.currentValue}` : 'Enter value'}
            onChange={(e) => edit(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && void write()}
          />
        )}
      </div>
      {problem !== null && (
        <div id="write-problem" className="dialog-error" role="alert">
          {problem}
        </div>
      )}
      <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
        <button type="button" className="btn" onClick={close}>
          Cancel
        </button>
        <button type="button" className="btn accent" style={{ opacity: text === '' ? 0.4 : undefined }} disabled={!canWrite} onClick={() => void write()}>
          {busy ? 'Writing…' : 'Write'}
        </button>
      </div>
    </Modal>
  );
}
