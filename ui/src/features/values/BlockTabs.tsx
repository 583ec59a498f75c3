import { useApp } from '../../store/store';

export function BlockTabs() {
  const blocks = useApp((s) => s.blocks);
  const active = useApp((s) => s.activeBlockTab);
  const setActive = useApp((s) => s.setActiveBlockTab);
  return (
    <div className="block-tabs" role="tablist">
      {blocks.map((b, i) => (
        <button key={i} type="button" role="tab" aria-selected={i === active} className={i === active ? 'block-tab on' : 'block-tab'} onClick={() => setActive(i)}>
          {b.name}
          <span className="block-tab-addr">{b.address}</span>
        </button>
      ))}
    </div>
  );
}
