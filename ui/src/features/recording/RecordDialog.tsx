import { useState } from 'react';
import type { DeviceState } from '../devices/deviceFields';
import { useDeviceEntry } from '../devices/DeviceContext';
import { Modal } from '../../components/Modal';
import { NumberField } from '../../components/NumberField';
import { Segmented } from '../../components/Segmented';
import { startRecording } from './recordingActions';
import { MIN_RECORD_MS, defaultRecordSettings, type RecordSettings, type Rotation } from './recordSettings';
import type { RecordFormat } from './recordingStatus';

const FORMATS: { value: RecordFormat; label: string }[] = [
  { value: 'csv', label: 'CSV' },
  { value: 'jsonl', label: 'JSON lines' },
];

const ROTATIONS: { value: Rotation; label: string }[] = [
  { value: 'none', label: 'None (one file)' },
  { value: 'hourly', label: 'Hourly' },
  { value: 'daily', label: 'Daily' },
  { value: 'size', label: 'By size' },
];

/** The dialog starts from the poll interval in force and the saved connection's name. */
function initialSettings(s: DeviceState): RecordSettings {
  return defaultRecordSettings(s.transport === 'tcp' ? s.tcpFormValues.pollInterval : s.rtuPollInterval, s.activeConnProfile ?? '');
}

/** The choices of a new recording; Start hands them to the engine, which then polls on its own. */
export function RecordDialog() {
  const { store, call } = useDeviceEntry();
  const [settings, setSettings] = useState(() => initialSettings(store.getState()));
  const onClose = () => store.setShowRecordDialog(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const edit = (patch: Partial<RecordSettings>) => {
    setSettings((s) => ({ ...s, ...patch }));
    setProblem(null);
  };
  const start = async () => {
    if (busy) return;
    setBusy(true);
    const why = await startRecording(store, call, settings);
    setBusy(false);
    if (why === null) onClose();
    else setProblem(why);
  };
  return (
    <Modal label="Record values" onClose={onClose} className="record-dialog">
      {/* The settings are checked by their own rules, which say why in words. */}
      <form
        className="form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void start();
        }}
      >
        <div className="dialog-head">
          <span className="dialog-title">Record Values</span>
        </div>
        <div className="field">
          <span className="label">Format</span>
          <Segmented options={FORMATS} value={settings.format} onChange={(format) => edit({ format })} ariaLabel="Format" />
        </div>
        <label className="field">
          <span className="label">Interval (ms)</span>
          <NumberField autoFocus value={settings.everyMs} min={MIN_RECORD_MS} step={100} onValue={(everyMs) => edit({ everyMs })} />
        </label>
        <label className="field">
          <span className="label">New file</span>
          <select value={settings.rotation} onChange={(e) => edit({ rotation: e.target.value as Rotation })}>
            {ROTATIONS.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
        {settings.rotation === 'size' && (
          <label className="field">
            <span className="label">File size (MB)</span>
            <NumberField value={settings.sizeMb} min={1} onValue={(sizeMb) => edit({ sizeMb })} />
          </label>
        )}
        <label className="field">
          <span className="label">Files kept (0: all)</span>
          <NumberField value={settings.keep} min={0} onValue={(keep) => edit({ keep })} />
        </label>
        <label className="field">
          <span className="label">File name</span>
          <input type="text" value={settings.name} placeholder="the connection's name" onChange={(e) => edit({ name: e.target.value })} />
        </label>
        {problem !== null && (
          <div className="dialog-error" role="alert">
            {problem}
          </div>
        )}
        <div className="btn-row" style={{ gridTemplateColumns: '1fr 1fr' }}>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn accent" disabled={busy}>
            {busy ? 'Starting…' : 'Start'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
