import { useEffect, useMemo, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useEngine } from '../../lib/EngineContext';
import { templateSize } from '../templates/deviceProfile';
import { typeRegisters } from '../../lib/dataTypes';
import type { SimDeviceProfile } from '../templates/templateTypes';
import { decodePlaced, decodeProfile } from './decode';
import type { ReadBlock } from '../blocks/readBlock';
import { toggleLock } from './simActions';
import { LockIcon } from '../shell/icons';
import { RegisterTable } from '../slave/RegisterTable';

const COLUMNS = ['Name', 'Addr', 'Raw (Hex)', 'Decimal', 'Type', 'Decoded', 'Lock'];

function LockButton({ index }: { index: number }) {
  const { invoke } = useEngine();
  const store = useAppStore();
  const locked = useApp((s) => s.lockedRegs.has(index));
  return (
    <button
      type="button"
      className={locked ? 'lock-btn on' : 'lock-btn'}
      title={locked ? 'Unlock' : 'Lock'}
      aria-label={locked ? 'Unlock' : 'Lock'}
      aria-pressed={locked}
      onClick={() => void toggleLock(store, invoke, index)}
    >
      <LockIcon open={!locked} />
    </button>
  );
}

/** The holding registers the quantities span, from the first to the end of the last. */
function holdingRange(places: readonly ReadBlock[]): { first: number; size: number } {
  const holding = places.filter((p) => p.area === 'holding');
  if (holding.length === 0) return { first: 0, size: 0 };
  const first = Math.min(...holding.map((p) => p.address));
  const end = Math.max(...holding.map((p) => p.address + typeRegisters(p.type)));
  return { first, size: end - first };
}

/** The slave's registers decoded quantity by quantity, as a master reads the active template; for a unit added behind the port, its registers. */
export function ProfileTable({ profile }: { profile: SimDeviceProfile }) {
  const unit = useApp((s) => s.slaveUnit);
  return unit === null ? <OwnProfileTable profile={profile} /> : <RegisterTable />;
}

function OwnProfileTable({ profile }: { profile: SimDeviceProfile }) {
  const { invoke } = useEngine();
  const regs = useApp((s) => s.slaveRegs);
  const values = useApp((s) => s.simValues);
  // Where the engine places each quantity: a template may give tables, addresses, types and scales.
  const [places, setPlaces] = useState<ReadBlock[] | null>(null);
  useEffect(() => {
    let current = true;
    setPlaces(null);
    invoke('template_read_blocks', { profile })
      .then((blocks) => {
        if (current && Array.isArray(blocks) && blocks.length === profile.registers.length) setPlaces(blocks);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [profile]);
  const rows = useMemo(
    () => (places ? decodePlaced(profile, places, regs, values) : decodeProfile(profile, regs)),
    [profile, places, regs, values],
  );
  const range = places ? holdingRange(places) : { first: profile.baseAddress, size: templateSize(profile) };
  return (
    <div className="slave-view">
      <div className="slave-view-head">
        <span className="caption">
          Profile range: {range.first}-{range.first + range.size - 1} ({range.size} regs)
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
