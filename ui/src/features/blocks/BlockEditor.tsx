import { useApp } from '../../store/StoreContext';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import type { DeviceStore } from '../devices/deviceStore';
import { AREAS, DATA_TYPES, blockSummary, type ReadBlock } from './readBlock';
import { WORD_ORDERS, typeRegisters } from '../../lib/dataTypes';
import { addBlock, endBlockEdit, moveBlock, saveBlockEdit, startBlockEdit } from './blockEditing';
import { exportBlocksCsv, importBlocksCsv } from './blockCsvActions';
import { pickTextFile } from '../../lib/download';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { findTemplate } from '../templates/customTemplates';
import { templateLabel } from '../templates/deviceProfile';
import { loadTemplateBlocks } from './templateBlocks';

function EntryFields() {
  const name = useDevice((d) => d.newName);
  const addr = useDevice((d) => d.newAddr);
  const qty = useDevice((d) => d.newQty);
  const type = useDevice((d) => d.newType);
  const area = useDevice((d) => d.newArea);
  const order = useDevice((d) => d.newOrder);
  const s = useDeviceEntry().store;
  return (
    <>
      <input placeholder="Block name" aria-label="Block name" value={name} onChange={(e) => s.setNewName(e.target.value)} />
      <div className="row gap6">
        <input style={{ width: 60 }} placeholder="Start" aria-label="Start" value={addr} onChange={(e) => s.setNewAddr(e.target.value)} />
        <input style={{ width: 50 }} placeholder="Qty" aria-label="Qty" value={qty} onChange={(e) => s.setNewQty(e.target.value)} />
      </div>
      <div className="row gap6">
        <select className="grow" aria-label="Data type" value={type} onChange={(e) => s.setNewType(e.target.value)}>
          {DATA_TYPES.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </select>
        <select className="grow" aria-label="Area" value={area} onChange={(e) => s.setNewArea(e.target.value)}>
          {AREAS.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
      </div>
      {typeRegisters(type) > 1 && (
        <select aria-label="Word order" title="Word order of multi-register values" value={order} onChange={(e) => s.setNewOrder(e.target.value)}>
          <option value="">Connection's word order</option>
          {WORD_ORDERS.map((o) => (
            <option key={o.value} value={o.value} title={`float32 1.0 as ${o.example}`}>
              {o.label}
            </option>
          ))}
        </select>
      )}
    </>
  );
}

function EditForm() {
  const store = useDeviceEntry().store;
  return (
    <div className="block-form">
      <EntryFields />
      <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
        <button type="button" className="btn accent small" onClick={() => saveBlockEdit(store)}>
          Save
        </button>
        <button type="button" className="btn small" onClick={() => endBlockEdit(store)}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function AddForm() {
  const store = useDeviceEntry().store;
  return (
    <div className="block-form">
      <EntryFields />
      <button type="button" className="btn accent full" onClick={() => addBlock(store)}>
        + Add Block
      </button>
    </div>
  );
}

function BlockRow({ block, index, count }: { block: ReadBlock; index: number; count: number }) {
  const oneBased = useDevice((d) => d.useOneBased);
  const s = useDeviceEntry().store;
  return (
    <div className="block-row">
      <div className="block-text">
        <div className="block-name">{block.name}</div>
        <div className="block-summary">{blockSummary(block, oneBased)}</div>
      </div>
      <div className="block-buttons">
        <button type="button" className="mini" title="Move up" disabled={index === 0} onClick={() => s.setBlocks((b) => moveBlock(b, index, -1))}>
          ▲
        </button>
        <button type="button" className="mini" title="Move down" disabled={index === count - 1} onClick={() => s.setBlocks((b) => moveBlock(b, index, 1))}>
          ▼
        </button>
        <button type="button" className="mini" title="Edit" onClick={() => startBlockEdit(s, index)}>
          ✎
        </button>
        <button type="button" className="mini" aria-label={`Delete ${block.name}`} onClick={() => s.setBlocks((b) => b.filter((_, i) => i !== index))}>
          ×
        </button>
      </div>
    </div>
  );
}

async function importCsv(store: DeviceStore) {
  const text = await pickTextFile('.csv');
  if (text !== null) importBlocksCsv(store, text, (question) => window.confirm(question));
}

function BlockProblem() {
  const problem = useDevice((d) => d.blockProblem);
  if (problem === null) return null;
  return (
    <div className="block-problem" role="alert">
      {problem}
    </div>
  );
}

/** Blocks for every quantity of a device template, read as a device of that template serves them. */
function TemplateBlocksSelect() {
  const custom = useApp((s) => s.customTemplates);
  const { store, call } = useDeviceEntry();
  const choose = (id: string) => {
    const t = findTemplate(id, BUILTIN_TEMPLATES, store.app.getState().customTemplates);
    if (t) void loadTemplateBlocks(store, call, t);
  };
  return (
    <select aria-label="Blocks from template" className="full" value="" onChange={(e) => choose(e.target.value)}>
      <option value="">Blocks from template...</option>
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
    </select>
  );
}

export function BlockEditor() {
  const blocks = useDevice((d) => d.blocks);
  const editing = useDevice((d) => d.editingBlock);
  const store = useDeviceEntry().store;
  return (
    <div className="block-editor">
      <div className="section-head">
        <h2 className="section-title">Read Blocks</h2>
        <div className="row gap4">
          <button type="button" className="btn tiny" title="Import CSV" onClick={() => void importCsv(store)}>
            CSV+
          </button>
          {blocks.length > 0 && (
            <button type="button" className="btn tiny" title="Export CSV" onClick={() => exportBlocksCsv(store)}>
              CSV↓
            </button>
          )}
        </div>
      </div>
      <TemplateBlocksSelect />
      <BlockProblem />
      <div className="block-list">
        {blocks.map((b, i) => (i === editing ? <EditForm key={i} /> : <BlockRow key={i} block={b} index={i} count={blocks.length} />))}
      </div>
      {editing === null && (
        <>
          <div className="divider" />
          <AddForm />
        </>
      )}
    </div>
  );
}
