import { useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import type { SimDeviceProfile } from '../templates/templateTypes';
import { liveValueText } from './decode';
import { toggleSimulation } from './simActions';

const TICKS = [
  { ms: 500, label: '0.5s' },
  { ms: 1000, label: '1s' },
  { ms: 2000, label: '2s' },
  { ms: 5000, label: '5s' },
];

/** Play/pause and the tick period; shown while a template is active and the slave runs. */
export function SimulationRow() {
  const { invoke } = useEngine();
  const store = useAppStore();
  const running = useApp((s) => s.simRunning);
  const speed = useApp((s) => s.simSpeed);
  const setSpeed = useApp((s) => s.setSimSpeed);
  const [busy, setBusy] = useState(false);
  const toggle = async () => {
    setBusy(true);
    try {
      await toggleSimulation(store, invoke);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="sim-row">
      <button type="button" className={running ? 'btn danger-outline grow' : 'btn accent grow'} disabled={busy} onClick={() => void toggle()}>
        {running ? '❚❚ Pause' : '▶ Play'}
      </button>
      <select aria-label="Tick period" value={speed} onChange={(e) => setSpeed(Number(e.target.value))}>
        {TICKS.map((t) => (
          <option key={t.ms} value={t.ms}>
            {t.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function LiveValues({ profile }: { profile: SimDeviceProfile }) {
  const values = useApp((s) => s.simValues);
  if (values.length === 0) return null;
  return (
    <section className="section live-values" aria-label="Live Values">
      <h2 className="section-title">Live Values</h2>
      <dl className="live-list">
        {profile.registers.map((q, i) => (
          <div key={i} className="live-line">
            <dt title={q.description}>{q.name}</dt>
            <dd className="mono">{liveValueText(q, values[i])}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
