import { useApp, useAppStore } from '../../store/StoreContext';
import { NumberField } from '../../components/NumberField';

/**
 * The unit ID the slave answers as. Over TCP "any" (the default) answers every unit id; a serial slave
 * always has one, so that it stays silent for the other slaves on its line.
 */
export function SlaveUnitField({ anyAllowed = false }: { anyAllowed?: boolean }) {
  const store = useAppStore();
  const running = useApp((s) => s.slaveRunning);
  const unitId = useApp((s) => s.slaveUnitId);
  const anyUnit = useApp((s) => s.slaveAnyUnit) && anyAllowed;
  const s = store.getState();
  return (
    <div className="field">
      <span className="label">Unit ID</span>
      <div className="row gap6">
        <NumberField aria-label="Unit ID" value={unitId} min={1} max={247} disabled={running || anyUnit} onValue={s.setSlaveUnitId} />
        {anyAllowed && (
          <label className="check">
            <input type="checkbox" checked={anyUnit} disabled={running} onChange={(e) => s.setSlaveAnyUnit(e.target.checked)} />
            Any
          </label>
        )}
      </div>
    </div>
  );
}
