import { useEffect, useState } from 'react';
import { useApp } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import type { SlaveIdentification } from '../../lib/commands';
import { objectName } from '../device/deviceAnswers';
import { unitArgs } from './unitArgs';


const REREAD_MS = 2000;

/** The identification objects the slave answers Read Device Identification with, as its template gives them. */
export function IdentificationPanel() {
  const { invoke } = useEngine();
  const running = useApp((s) => s.slaveRunning);
  const profile = useApp((s) => s.activeProfile);
  const unit = useApp((s) => s.slaveUnit);
  const [shown, setShown] = useState<SlaveIdentification | null>(null);
  useEffect(() => {
    let live = true;
    if (!running) {
      setShown(null);
      return;
    }
    // Read again now and then: a template loads into a slave just started a moment after it started.
    const read = () =>
      invoke('slave_identification', unitArgs(unit))
        .then((id) => live && setShown(id))
        .catch(() => live && setShown(null));
    void read();
    const timer = setInterval(() => void read(), REREAD_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [running, profile, unit]);
  if (!running) return null;
  return (
    <section className="template-panel" aria-label="Device identification">
      <h2 className="section-title">Device Identification</h2>
      {shown === null ? (
        <p className="muted">Not served: the template gives no identification</p>
      ) : (
        <dl className="id-lines">
          {shown.objects.map((o) => (
            <div key={o.id} className="live-line">
              <dt>{objectName(o.id)}</dt>
              <dd className="mono" title={o.value}>
                {o.value}
              </dd>
            </div>
          ))}
          <div className="live-line">
            <dt>Conformity level</dt>
            <dd className="mono">0x{shown.conformity.toString(16).toUpperCase()}</dd>
          </div>
        </dl>
      )}
    </section>
  );
}
