import { useApp, getAppStore } from '../../store/store';
import { AREAS, DATA_TYPES, blockSummary, type ReadBlock } from './readBlock';
import { WORD_ORDERS, typeRegisters } from '../../lib/dataTypes';
import { addBlock, endBlockEdit, moveBlock, saveBlockEdit, startBlockEdit } from './blockEditing';
import { blocksToCsv, parseBlockCsv } from './blockCsv';
import { downloadText, pickTextFile } from '../../lib/download';
import { invoke } from '../../lib/wire';
import { BUILTIN_TEMPLATES } from '../templates/builtinTemplates';
import { findTemplate } from '../templates/customTemplates';
import { templateLabel } from '../templates/deviceProfile';
import { loadTemplateBlocks } from './templateBlocks';

function EntryFields() {
  const name = useApp((s) => s.newName);
  const addr = useApp((s) => s.newAddr);
  const qty = useApp((s) => s.newQty);
  const type = useApp((s) => s.newType);
  const area = useApp((s) => s.newArea);
  const order = useApp((s) => s.newOrder);
  const s = getAppStore().getState();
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
  return (
    <div className="block-form">
      <EntryFields />
      <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
        <button type="button" className="btn accent small" onClick={() => saveBlockEdit(getAppStore())}>
          Save
        </button>
        <button type="button" className="btn small" onClick={() => endBlockEdit(getAppStore())}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function AddForm() {
  return (
    <div className="block-form">
      <EntryFields />
      <button type="button" className="btn accent full" onClick={() => addBlock(getAppStore())}>
        + Add Block
      </button>
    </div>
  );
}

function BlockRow({ block, index, count }: { block: ReadBlock; index: number; count: number }) {
  const oneBased = useApp((s) => s.useOneBased);
  const s = getAppStore().getState();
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
        <button type="button" className="mini" title="Edit" onClick={() => startBlockEdit(getAppStore(), index)}>
          ✎
        </button>
        <button type="button" className="mini" aria-label={`Delete ${block.name}`} onClick={() => s.setBlocks((b) => b.filter((_, i) => i !== index))}>
          ×
        </button>
      </div>
    </div>
  );
}

async function importCsv() {
  const text = await pickTextFile('.csv');
  if (text === null) return;
  const parsed = parseBlockCsv(text);
  const s = getAppStore().getState();
  if (parsed.blocks === null) {
    s.setBlockProblem(`CSV not imported:\n${parsed.problems.join('\n')}`);
    s.addLog('error', `CSV not imported: ${parsed.problems.join('; ')}`);
    return;
  }
  if (s.blocks.length > 0 && !window.confirm(`Replace the ${s.blocks.length} blocks with the ${parsed.blocks.length} from the file?`)) return;
  s.setBlockProblem(null);
  s.setBlocks(parsed.blocks);
  s.addLog('info', `Imported ${parsed.blocks.length} blocks from CSV`);
}

function BlockProblem() {
  const problem = useApp((s) => s.blockProblem);
  if (problem === null) return null;
  return (
    <div className="block-problem" role="alert">
      {problem}
    </div>
  );
}

function exportCsv() {
  const s = getAppStore().getState();
  downloadText('modbus-blocks.csv', blocksToCsv(s.blocks));
  s.addLog('info', `Exported ${s.blocks.length} blocks to CSV`);
}

/** Blocks for every quantity of a device template, read as a device of that template serves them. */
function TemplateBlocksSelect() {
  const custom = useApp((s) => s.customTemplates);
  const choose = (id: string) => {
    const t = findTemplate(id, BUILTIN_TEMPLATES, getAppStore().getState().customTemplates);
    if (t) void loadTemplateBlocks(getAppStore(), invoke, t);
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
  const blocks = useApp((s) => s.blocks);
  const editing = useApp((s) => s.editingBlock);
  return (
    <div className="block-editor">
      <div className="section-head">
        <h2 className="section-title">Read Blocks</h2>
        <div className="row gap4">
          <button type="button" className="btn tiny" title="Import CSV" onClick={() => void importCsv()}>
            CSV+
          </button>
          {blocks.length > 0 && (
            <button type="button" className="btn tiny" title="Export CSV" onClick={exportCsv}>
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
