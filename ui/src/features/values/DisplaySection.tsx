import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import type { DisplayFormat } from './formatValue';
import type { Endianness } from '../connection/connectionTypes';

const FORMATS: DisplayFormat[] = ['dec', 'hex', 'bin'];
const ORDERS: { value: Endianness; label: string }[] = [
  { value: 'big', label: 'AB CD' },
  { value: 'little', label: 'CD AB' },
  { value: 'swapped', label: 'BA DC' },
];

export function DisplaySection() {
  const oneBased = useDevice((d) => d.useOneBased);
  const setOneBased = useDeviceEntry().store.setUseOneBased;
  const format = useDevice((d) => d.displayFormat);
  const setFormat = useDeviceEntry().store.setDisplayFormat;
  const endianness = useDevice((d) => d.endianness);
  const setEndianness = useDeviceEntry().store.setEndianness;
  return (
    <section className="section display-section">
      <h2 className="section-title">Display</h2>
      <label className="check">
        <input type="checkbox" checked={oneBased} onChange={(e) => setOneBased(e.target.checked)} />
        1-based addr
      </label>
      <div className="btn-row three">
        {FORMATS.map((f) => (
          <button key={f} type="button" className={f === format ? 'btn small caps on' : 'btn small caps'} aria-pressed={f === format} onClick={() => setFormat(f)}>
            {f}
          </button>
        ))}
      </div>
      <span className="caption">Word Order</span>
      <div className="btn-row three">
        {ORDERS.map((o) => (
          <button key={o.value} type="button" className={o.value === endianness ? 'btn small on' : 'btn small'} aria-pressed={o.value === endianness} onClick={() => setEndianness(o.value)}>
            {o.label}
          </button>
        ))}
      </div>
    </section>
  );
}
