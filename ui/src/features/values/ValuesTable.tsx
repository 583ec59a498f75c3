import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { toggleTrend } from '../trend/trendActions';
import { VirtualList, type VirtualListHandle } from '../../components/VirtualList';
import { rowTarget } from '../../components/keyNav';
import { copyText } from '../../lib/clipboard';
import { sortByField } from '../../lib/naturalSort';
import { buildRows, isBitArea, rowText, rowsOfBlock, type ValueRow } from './rows';
import { BlockTabs, BLOCK_PANEL_ID } from './BlockTabs';
import { editingTagFor } from './writeValue';
import { readFailure } from './readFailure';
import { CheckIcon, CopyIcon } from '../shell/icons';

type Column = 'name' | 'address' | 'hex' | 'type' | 'value' | 'chart';
type Sort = { col: Column; desc: boolean };

const COLUMNS: { id: Column; label: string; sortable: boolean }[] = [
  { id: 'name', label: 'Name', sortable: true },
  { id: 'address', label: 'Addr', sortable: true },
  { id: 'hex', label: 'Hex', sortable: true },
  { id: 'type', label: 'Type', sortable: true },
  { id: 'value', label: 'Value', sortable: true },
  { id: 'chart', label: 'Chart', sortable: false },
];

const TEXT_CELLS = ['name', 'address', 'hex', 'type'] as const;
const ROW_HEIGHT = 24;
const COPIED_MS = 800;
const ROW_TITLE = 'Click or Enter to write a value; Ctrl+C copies the row';

const rowId = (i: number) => `values-row-${i}`;

function sortText(row: ValueRow, col: Column): string | undefined {
  return col === 'chart' ? undefined : row[col];
}

function ariaSort(sort: Sort | null, col: Column): 'ascending' | 'descending' | 'none' {
  if (sort?.col !== col) return 'none';
  return sort.desc ? 'descending' : 'ascending';
}

interface RowProps {
  row: ValueRow;
  index: number;
  selected: boolean;
  active: boolean;
  trended: boolean;
  copied: boolean;
  style: React.CSSProperties;
  onPick: (index: number) => void;
  onCopy: (index: number, text: string) => void;
}

// The row's own buttons are reachable by Tab only on the active row; the arrows move between rows.
const Row = memo(function Row({ row, index, selected, active, trended, copied, style, onPick, onCopy }: RowProps) {
  const store = useDeviceEntry().store;
  const bit = isBitArea(row.area) && (row.value === 'ON' || row.value === 'OFF');
  const buttonTab = active ? 0 : -1;
  const failure = row.error ? readFailure(row.error) : null;
  return (
    <div
      id={rowId(index)}
      role="row"
      aria-rowindex={index + 2}
      aria-selected={selected}
      className={`vt-row${index % 2 ? ' odd' : ''}${selected ? ' selected' : ''}${active ? ' active' : ''}`}
      style={style}
      title={ROW_TITLE}
      onClick={() => onPick(index)}
    >
      {TEXT_CELLS.map((f) => (
        <div key={f} role="gridcell" className={f === 'address' ? 'vt-cell right' : 'vt-cell'}>
          {row[f]}
        </div>
      ))}
      <div role="gridcell" className={failure ? 'vt-cell vt-value vt-read-error' : 'vt-cell vt-value'} title={failure?.full}>
        <span className="vt-value-text">
          {bit ? <span className={row.value === 'ON' ? 'bit-badge on' : 'bit-badge off'}>{row.value}</span> : row.value}
          {failure && <span className="vt-failure">{failure.full}</span>}
        </span>
        <button
          type="button"
          className={copied ? 'copy-btn copied' : 'copy-btn'}
          tabIndex={buttonTab}
          title="Copy value"
          aria-label={copied ? 'Copied' : `Copy value of ${row.name}`}
          onClick={(e) => {
            e.stopPropagation();
            onCopy(index, row.value);
          }}
        >
          {copied ? <CheckIcon /> : <CopyIcon />}
        </button>
      </div>
      <div role="gridcell" className="vt-cell">
        <button
          type="button"
          className={trended ? 'chart-btn on' : 'chart-btn'}
          tabIndex={buttonTab}
          onClick={(e) => {
            e.stopPropagation();
            toggleTrend(store, row.name, Date.now());
          }}
        >
          {trended ? 'Remove' : 'Add'}
        </button>
      </div>
    </div>
  );
});

function useCopiedMark(): [number | null, (index: number) => void] {
  const [copied, setCopied] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const mark = useCallback((index: number) => {
    setCopied(index);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPIED_MS);
  }, []);
  return [copied, mark];
}

export function ValuesTable() {
  const store = useDeviceEntry().store;
  const blocks = useDevice((d) => d.blocks);
  const values = useDevice((d) => d.values);
  const readErrors = useDevice((d) => d.readErrors);
  const format = useDevice((d) => d.displayFormat);
  const oneBased = useDevice((d) => d.useOneBased);
  const activeTab = useDevice((d) => d.activeBlockTab);
  const trendSeries = useDevice((d) => d.trendSeries);
  const [sort, setSort] = useState<Sort | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  // The row the keyboard is on (announced through aria-activedescendant); the list keeps the focus,
  // so a row scrolled out of the virtual list and removed never takes the focus with it.
  const [activeRow, setActiveRow] = useState(0);
  const [copied, markCopied] = useCopiedMark();
  const list = useRef<VirtualListHandle>(null);

  const rows = useMemo(() => {
    const opts = { format, oneBased };
    if (blocks.length > 1) return activeTab < blocks.length ? rowsOfBlock(blocks, activeTab, values, opts, undefined, readErrors) : [];
    return buildRows(blocks, values, opts, readErrors);
  }, [blocks, values, readErrors, format, oneBased, activeTab]);

  const sorted = useMemo(() => (sort ? sortByField(rows, (r) => sortText(r, sort.col), sort.desc) : rows), [rows, sort]);
  const rowsRef = useRef(sorted);
  rowsRef.current = sorted;
  const active = Math.min(activeRow, Math.max(0, sorted.length - 1));

  const pick = useCallback((index: number) => {
    const row = rowsRef.current[index];
    if (!row) return;
    setSelected(index);
    setActiveRow(index);
    store.setEditingTag(editingTagFor(row));
  }, [store]);

  const copy = useCallback(
    async (index: number, text: string) => {
      if (await copyText(text)) markCopied(index);
    },
    [markCopied],
  );

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // Keys on the header's or a row's own buttons act on those buttons.
    if (e.target !== e.currentTarget || sorted.length === 0) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      pick(active);
      return;
    }
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'c') {
      // Text the user selected with the mouse is copied the browser's way.
      if (window.getSelection()?.isCollapsed === false) return;
      e.preventDefault();
      void copy(active, rowText(sorted[active]));
      return;
    }
    const next = rowTarget(e.key, active, sorted.length, list.current?.pageRows() ?? 1);
    if (next === null) return;
    e.preventDefault();
    setActiveRow(next);
    list.current?.scrollToIndex(next);
  };

  const gridColumns = `140px ${oneBased ? 60 : 50}px 70px 60px minmax(120px, 1fr) 56px`;
  const header = (
    <div className="vt-row vt-head" role="row" aria-rowindex={1} style={{ gridTemplateColumns: gridColumns }}>
      {COLUMNS.map((c) => (
        <div key={c.id} role="columnheader" aria-sort={c.sortable ? ariaSort(sort, c.id) : undefined} className={`vt-cell${c.id === 'address' ? ' right' : ''}`}>
          {c.sortable ? (
            <button type="button" className="sort-btn" onClick={() => setSort((s) => (s && s.col === c.id ? { col: c.id, desc: !s.desc } : { col: c.id, desc: false }))}>
              {c.label}
              {sort?.col === c.id && <span className="sort-mark">{sort.desc ? '▼' : '▲'}</span>}
            </button>
          ) : (
            c.label
          )}
        </div>
      ))}
    </div>
  );

  const tabbed = blocks.length > 1;
  return (
    <div className="values-area" style={{ ['--vt-columns' as string]: gridColumns }}>
      {tabbed && <BlockTabs />}
      <VirtualList
        ref={list}
        className="values-table"
        ariaLabel="Values"
        containerProps={{
          id: tabbed ? BLOCK_PANEL_ID : undefined,
          role: 'grid',
          tabIndex: 0,
          'aria-rowcount': sorted.length + 1,
          'aria-colcount': COLUMNS.length,
          'aria-activedescendant': sorted.length > 0 ? rowId(active) : undefined,
          onKeyDown,
        }}
        count={sorted.length}
        rowHeight={ROW_HEIGHT}
        innerMinWidth={500}
        header={header}
        empty={
          <div role="row">
            <div role="gridcell" className="vt-empty">
              No data
            </div>
          </div>
        }
        renderRow={(i, style) => (
          <Row
            key={i}
            row={sorted[i]}
            index={i}
            selected={selected === i}
            active={active === i}
            trended={sorted[i].name in trendSeries}
            copied={copied === i}
            style={style}
            onPick={pick}
            onCopy={copy}
          />
        )}
      />
    </div>
  );
}
