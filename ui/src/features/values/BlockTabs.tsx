import { useApp } from '../../store/store';
import { onTabListKeyDown } from '../../components/keyNav';

/** The values table that the block tabs control. */
export const BLOCK_PANEL_ID = 'block-values';

export function BlockTabs() {
  const blocks = useApp((s) => s.blocks);
  const active = useApp((s) => s.activeBlockTab);
  const setActive = useApp((s) => s.setActiveBlockTab);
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
          className={i === active ? 'block-tab on' : 'block-tab'}
          onClick={() => setActive(i)}
        >
          {b.name}
          <span className="block-tab-addr">{b.address}</span>
        </button>
      ))}
    </div>
  );
}
