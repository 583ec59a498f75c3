import { useState } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { useApp } from '../../store/StoreContext';
import { canSaveProfileName } from './profiles';

function SaveControl() {
  const profiles = useApp((s) => s.connProfiles);
  const saveProfileAs = useApp((s) => s.saveProfileAs);
  const device = useDeviceEntry().id;
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  if (!open) {
    return (
      <button type="button" className="btn full" onClick={() => setOpen(true)}>
        Save as Profile...
      </button>
    );
  }
  const canSave = canSaveProfileName(name, profiles);
  const close = () => {
    setOpen(false);
    setName('');
  };
  const save = () => {
    if (!canSave) return;
    saveProfileAs(device, name);
    close();
  };
  return (
    <div className="row gap6">
      <input
        autoFocus
        className="grow"
        placeholder="Profile name..."
        aria-label="Profile name"
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') save();
          else if (e.key === 'Escape') close();
        }}
      />
      <button type="button" className="btn accent small" disabled={!canSave} onClick={save}>
        Save
      </button>
      <button type="button" className="btn small" onClick={close}>
        Cancel
      </button>
    </div>
  );
}

export function ProfileSection() {
  const profiles = useApp((s) => s.connProfiles);
  const active = useDevice((d) => d.activeConnProfile);
  const dirty = useDevice((d) => d.profileDirty);
  const connected = useDevice((d) => d.connected);
  const loadProfile = useApp((s) => s.loadProfile);
  const setActiveConnProfile = useDeviceEntry().store.setActiveConnProfile;
  const saveProfileChanges = useApp((s) => s.saveProfileChanges);
  const deleteProfile = useApp((s) => s.deleteProfile);
  const device = useDeviceEntry().id;
  return (
    <section className="section profile-section">
      <select
        aria-label="Connection profile"
        value={active ?? ''}
        disabled={connected}
        onChange={(e) => (e.target.value === '' ? setActiveConnProfile(null) : loadProfile(device, e.target.value))}
      >
        <option value="">-- NEW --</option>
        {profiles.map((p) => (
          <option key={p.name} value={p.name}>
            {p.name}
          </option>
        ))}
      </select>
      {active !== null && (
        <div className="profile-badge">
          <span className="profile-name" title={active}>
            {active}
          </span>
          <span className={dirty ? 'badge modified' : 'badge saved'}>{dirty ? 'Modified' : 'Saved'}</span>
        </div>
      )}
      {active !== null && dirty && (
        <div className="btn-wrap">
          <button type="button" className="btn accent small" onClick={() => saveProfileChanges(device)}>
            Save
          </button>
          <button type="button" className="btn small" onClick={() => setActiveConnProfile(null)}>
            Save as New
          </button>
          <button type="button" className="btn small" onClick={() => loadProfile(device, active)}>
            Revert
          </button>
        </div>
      )}
      {active !== null && !dirty && (
        <div className="btn-wrap">
          <button type="button" className="btn small" onClick={() => setActiveConnProfile(null)}>
            Save as New
          </button>
          <button type="button" className="btn danger small" onClick={() => deleteProfile(active)}>
            Delete
          </button>
        </div>
      )}
      {active === null && <SaveControl />}
    </section>
  );
}
