import { memo, useCallback, useMemo, useState } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { VirtualList } from '../../components/VirtualList';
import { copyText } from '../../lib/clipboard';
import { sortByField } from '../../lib/naturalSort';
import { buildRows, isBitArea, rowsOfBlock, type ValueRow } from './rows';
import { BlockTabs } from './BlockTabs';
import { editingTagFor } from './writeValue';

type Column = 'name' | 'address' | 'hex' | 'type' | 'value' | 'chart';

const COLUMNS: { id: Column; label: string }[] = [
  { id: 'name', label: 'Name' },
  { id: 'address', label: 'Addr' },
  { id: 'hex', label: 'Hex' },
  { id: 'type', label: 'Type' },
  { id: 'value', label: 'Value' },
  { id: 'chart', label: 'Chart' },
];

const ROW_HEIGHT = 24;

function sortText(row: ValueRow, col: Column): string | undefined {
  return col === 'chart' ? undefined : row[col];
}

function openWriteDialog(row: ValueRow) {
  getAppStore().getState().setEditingTag(editingTagFor(row));
}

function Cell({ text, className, children }: { text: string; className?: string; children?: React.ReactNode }) {
  return (
    <div className={`vt-cell ${className ?? ''}`} title="Double-click to copy" onDoubleClick={() => void copyText(text)}>
      {children ?? text}
    </div>
  );
}

interface RowProps {
  row: ValueRow;
  index: number;
  selected: boolean;
  trended: boolean;
  style: React.CSSProperties;
  onSelect: (index: number, row: ValueRow) => void;
}

const Row = memo(function Row({ row, index, selected, trended, style, onSelect }: RowProps) {
  const bit = isBitArea(row.area) && (row.value === 'ON' || row.value === 'OFF');
  return (
    <div
      className={`vt-row${index % 2 ? ' odd' : ''}${selected ? ' selected' : ''}`}
      style={style}
      role="row"
      onClick={() => onSelect(index, row)}
    >
      <Cell text={row.name} />
      <Cell text={row.address} className="right" />
      <Cell text={row.hex} />
      <Cell text={row.type} />
      <Cell text={row.value}>{bit ? <span className={row.value === 'ON' ? 'bit-badge on' : 'bit-badge off'}>{row.value}</span> : row.value}</Cell>
      <Cell text="">
        <button
          type="button"
          className={trended ? 'chart-btn on' : 'chart-btn'}
          onClick={(e) => {
            e.stopPropagation();
            getAppStore().getState().toggleTrend(row.name);
          }}
        >
          {trended ? 'Remove' : 'Add'}
        </button>
      </Cell>
    </div>
  );
});

export function ValuesTable() {
  const blocks = useApp((s) => s.blocks);
  const values = useApp((s) => s.values);
  const format = useApp((s) => s.displayFormat);
  const oneBased = useApp((s) => s.useOneBased);
  const activeTab = useApp((s) => s.activeBlockTab);
  const trendSeries = useApp((s) => s.trendSeries);
  const [sort, setSort] = useState<{ col: Column; desc: boolean } | null>(null);
  const [selected, setSelected] = useState<number | null>(null);

  const rows = useMemo(() => {
    const opts = { format, oneBased };
    if (blocks.length > 1) return activeTab < blocks.length ? rowsOfBlock(blocks, activeTab, values, opts) : [];
    return buildRows(blocks, values, opts);
  }, [blocks, values, format, oneBased, activeTab]);

  const sorted = useMemo(() => (sort ? sortByField(rows, (r) => sortText(r, sort.col), sort.desc) : rows), [rows, sort]);

  const onSelect = useCallback((index: number, row: ValueRow) => {
    setSelected(index);
    openWriteDialog(row);
  }, []);

  const gridColumns = `140px ${oneBased ? 60 : 50}px 70px 60px minmax(120px, 1fr) 56px`;
  const header = (
    <div className="vt-row vt-head" role="row" style={{ gridTemplateColumns: gridColumns }}>
      {COLUMNS.map((c) => (
        <div
          key={c.id}
          role="columnheader"
          className={`vt-cell${c.id === 'address' ? ' right' : ''}`}
          onClick={() => setSort((s) => (s && s.col === c.id ? { col: c.id, desc: !s.desc } : { col: c.id, desc: false }))}
        >
          {c.label}
          {sort?.col === c.id && <span className="sort-mark">{sort.desc ? '▼' : '▲'}</span>}
        </div>
      ))}
    </div>
  );

  return (
    <div className="values-area" style={{ ['--vt-columns' as string]: gridColumns }}>
      {blocks.length > 1 && <BlockTabs />}
      <VirtualList
        className="values-table"
        ariaLabel="Values"
        count={sorted.length}
        rowHeight={ROW_HEIGHT}
        innerMinWidth={500}
        header={header}
        empty={<div className="vt-empty">No data</div>}
        renderRow={(i, style) => (
          <Row key={i} row={sorted[i]} index={i} selected={selected === i} trended={sorted[i].name in trendSeries} style={style} onSelect={onSelect} />
        )}
      />
    </div>
  );
}
