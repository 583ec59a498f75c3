import { useMemo } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { invoke } from '../../lib/wire';
import { templateSize } from '../templates/deviceProfile';
import type { SimDeviceProfile } from '../../store/types';
import { decodeProfile } from './decode';
import { toggleLock } from './simActions';
import { LockIcon } from '../shell/icons';

const COLUMNS = ['Name', 'Addr', 'Raw (Hex)', 'Decimal', 'Type', 'Decoded', 'Lock'];

function LockButton({ index }: { index: number }) {
  const locked = useApp((s) => s.lockedRegs.has(index));
  return (
    <button
      type="button"
      className={locked ? 'lock-btn on' : 'lock-btn'}
      title={locked ? 'Unlock' : 'Lock'}
      aria-label={locked ? 'Unlock' : 'Lock'}
      aria-pressed={locked}
      onClick={() => void toggleLock(getAppStore(), invoke, index)}
    >
      <LockIcon open={!locked} />
    </button>
  );
}

/** The slave's registers decoded quantity by quantity, as a master reads the active template. */
export function ProfileTable({ profile }: { profile: SimDeviceProfile }) {
  const regs = useApp((s) => s.slaveRegs);
  const rows = useMemo(() => decodeProfile(profile, regs), [profile, regs]);
  const size = templateSize(profile);
  return (
    <div className="slave-view">
      <div className="slave-view-head">
        <span className="caption">
          Profile range: {profile.baseAddress}-{profile.baseAddress + size - 1} ({size} regs)
        </span>
      </div>
      <div className="profile-table" role="table" aria-label="Profile registers">
        <div className="pt-row reg-head" role="row">
          {COLUMNS.map((c) => (
            <span key={c} role="columnheader" className={c === 'Decoded' ? 'right' : undefined}>
              {c}
            </span>
          ))}
        </div>
        {rows.map((r) => (
          <div key={r.address} className={r.index % 2 ? 'pt-row odd' : 'pt-row'} role="row">
            <span role="cell" className="pt-name" title={profile.registers[r.index].description}>
              {r.name}
            </span>
            <span role="cell">{r.address}</span>
            <span role="cell">{r.rawHex}</span>
            <span role="cell">{r.decimal}</span>
            <span role="cell" className="muted">
              {r.type}
            </span>
            <span role="cell" className="pt-decoded">
              {r.decoded}
            </span>
            <span role="cell">
              <LockButton index={r.index} />
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
