import { useMemo } from 'react';
import { useApp } from '../../store/store';
import { onTabListKeyDown } from '../../components/keyNav';
import { blockFailures } from './readFailure';

/** The values table that the block tabs control. */
export const BLOCK_PANEL_ID = 'block-values';

export function BlockTabs() {
  const blocks = useApp((s) => s.blocks);
  const active = useApp((s) => s.activeBlockTab);
  const setActive = useApp((s) => s.setActiveBlockTab);
  const readErrors = useApp((s) => s.readErrors);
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
