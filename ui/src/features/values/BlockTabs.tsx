import { useMemo } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { onTabListKeyDown } from '../../components/keyNav';
import { blockFailures } from './readFailure';

/** The values table that the block tabs control. */
export const BLOCK_PANEL_ID = 'block-values';

export function BlockTabs() {
  const blocks = useDevice((d) => d.blocks);
  const active = useDevice((d) => d.activeBlockTab);
  const setActive = useDeviceEntry().store.setActiveBlockTab;
  const readErrors = useDevice((d) => d.readErrors);
  const failures = useMemo(() => blockFailures(blocks, readErrors), [blocks, readErrors]);
  return (
    <div className="block-tabs" role="tablist" aria-label="Blocks" onKeyDown={(e) => onTabListKeyDown(e, setActive)}>
      {blocks.map((b, i) => (
        <button
          key={i}
          type="button"
          role="tab"
          aria-selected={i === active}
          aria-controls={BLOCK_PANEL_ID}
          tabIndex={i === active ? 0 : -1}
          className={`block-tab${i === active ? ' on' : ''}${failures[i] ? ' failed' : ''}`}
          title={failures[i]?.full}
          onClick={() => setActive(i)}
        >
          {b.name}
          <span className="block-tab-addr">{b.address}</span>
          {failures[i] && <span className="block-tab-failure">{failures[i].short}</span>}
        </button>
      ))}
    </div>
  );
}
