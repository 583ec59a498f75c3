import { useCallback } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { hex16 } from '../values/formatValue';
import { handleSlaveRegWrite } from './slaveActions';
import { RegisterCell } from './RegisterCell';
import { registerPage } from './registerPage';

/** The slave's registers, 50 to a page, with an editable "Decimal" column. */
export function RegisterTable() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const regs = useApp((s) => s.slaveRegs);
  const slavePage = useApp((s) => s.slavePage);
  const setSlavePage = useApp((s) => s.setSlavePage);
  const write = useCallback((address: number, value: number) => handleSlaveRegWrite(store, invoke, address, value), []);
  const { page, pages, first, end } = registerPage(regs.length, slavePage);
  const rows = [];
  for (let a = first; a < end; a++) {
    rows.push(
      <div key={a} className={(a - first) % 2 ? 'reg-row odd' : 'reg-row'} role="row">
        <span className="reg-addr" role="cell">
          {a}
        </span>
        <span className="reg-hex" role="cell">
          0x{hex16(regs[a])}
        </span>
        <span role="cell">
          <RegisterCell address={a} value={regs[a]} onWrite={write} />
        </span>
      </div>,
    );
  }
  return (
    <div className="slave-view">
      <div className="slave-view-head">
        <span className="caption">{regs.length === 0 ? 'No registers' : `Registers ${first}-${end - 1} of ${regs.length}`}</span>
        {pages > 1 && (
          <div className="row gap6">
            <button type="button" className="btn small" disabled={page === 0} onClick={() => setSlavePage(page - 1)}>
              Prev
            </button>
            <span className="mono muted">
              {page + 1}/{pages}
            </span>
            <button type="button" className="btn small" disabled={page >= pages - 1} onClick={() => setSlavePage(page + 1)}>
              Next
            </button>
          </div>
        )}
      </div>
      <div className="reg-table" role="table" aria-label="Slave registers">
        <div className="reg-row reg-head" role="row">
          <span className="reg-addr" role="columnheader">
            Addr
          </span>
          <span role="columnheader">Hex</span>
          <span role="columnheader">Decimal</span>
        </div>
        {rows}
      </div>
    </div>
  );
}
