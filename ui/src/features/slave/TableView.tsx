import { useCallback, useEffect, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { writeSlaveTable } from './slaveActions';
import { hex16 } from '../values/formatValue';
import { RegisterCell } from './RegisterCell';
import { MIN_READ_BACK_MS } from './slaveMonitor';
import { PAGE_SIZE } from './registerPage';
import { unitArgs } from './unitArgs';
import { CELL_LABELS, TABLE_LABELS, tableRows, type TableArea, type TableBlock } from './slaveTables';

/**
 * One of the template's tables besides the holding registers: its served addresses, read back every
 * refresh period, 50 to a page, each value editable as a register cell is (0 or 1 for a bit).
 */
export function TableView({ area }: { area: TableArea }) {
  const { invoke } = useEngine();
  const store = useAppStore();
  const pollMs = useApp((s) => s.slavePollMs);
  const profile = useApp((s) => s.activeProfile);
  const unit = useApp((s) => s.slaveUnit);
  const [blocks, setBlocks] = useState<TableBlock[]>([]);
  const [page, setPage] = useState(0);
  const read = useCallback(async () => {
    try {
      const table = await invoke('slave_read_table', { area, ...unitArgs(unit) });
      setBlocks(table.blocks);
    } catch {
      // The next period tries again.
    }
  }, [area, unit]);
  useEffect(() => {
    void read();
    const timer = setInterval(() => void read(), Math.max(MIN_READ_BACK_MS, pollMs || 0));
    return () => clearInterval(timer);
  }, [read, pollMs, profile]);
  const write = useCallback(
    async (address: number, value: number) => {
      if (await writeSlaveTable(store, invoke, area, address, value, unit)) await read();
    },
    [store, area, read, unit],
  );
  const rows = tableRows(blocks);
  const pages = Math.max(1, Math.ceil(rows.length / PAGE_SIZE));
  const shown = Math.min(page, pages - 1);
  const bits = area === 'coil' || area === 'discrete';
  return (
    <div className="slave-view">
      <div className="slave-view-head">
        <span className="caption">{rows.length === 0 ? `No ${TABLE_LABELS[area].toLowerCase()}` : `${TABLE_LABELS[area]}: ${rows.length}`}</span>
        {pages > 1 && (
          <div className="row gap6">
            <button type="button" className="btn small" disabled={shown === 0} onClick={() => setPage(shown - 1)}>
              Prev
            </button>
            <span className="mono muted">
              {shown + 1}/{pages}
            </span>
            <button type="button" className="btn small" disabled={shown >= pages - 1} onClick={() => setPage(shown + 1)}>
              Next
            </button>
          </div>
        )}
      </div>
      <div className="reg-table" role="table" aria-label={TABLE_LABELS[area]}>
        <div className="reg-row reg-head" role="row">
          <span className="reg-addr" role="columnheader">
            Addr
          </span>
          <span role="columnheader">{bits ? 'State' : 'Hex'}</span>
          <span role="columnheader">Decimal</span>
        </div>
        {rows.slice(shown * PAGE_SIZE, (shown + 1) * PAGE_SIZE).map(({ address, value }, i) => (
          <div key={address} className={i % 2 ? 'reg-row odd' : 'reg-row'} role="row">
            <span className="reg-addr" role="cell">
              {address}
            </span>
            <span className="reg-hex" role="cell">
              {bits ? (value ? 'ON' : 'OFF') : `0x${hex16(value)}`}
            </span>
            <span role="cell">
              <RegisterCell address={address} value={value} onWrite={write} max={bits ? 1 : 65535} label={CELL_LABELS[area]} />
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
