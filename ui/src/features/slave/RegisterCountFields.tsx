import { useApp, useAppStore } from '../../store/StoreContext';
import { NumberField } from '../../components/NumberField';

/** "Registers" (fixed while the slave runs) and "Refresh (ms)" (always editable), shared by both forms. */
export function RegisterCountFields() {
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const count = useApp((s) => s.slaveRegCount);
  const pollMs = useApp((s) => s.slavePollMs);
  const s = store.getState();
  return (
    <div className="row2">
      <label className="field">
        <span className="label">Registers</span>
        <NumberField value={count} min={1} max={65535} disabled={running} onValue={s.setSlaveRegCount} />
      </label>
      <label className="field">
        <span className="label">Refresh (ms)</span>
        <NumberField value={pollMs} min={100} step={100} onValue={s.setSlavePollMs} />
      </label>
    </div>
  );
}
