import { onTabListKeyDown } from '../../components/keyNav';
import { useApp } from '../../store/StoreContext';
import type { MobileTab } from './shellSlice';
import { RightPanel, Sidebar, UpperArea } from './Workspace';
import { ActivityLogView } from '../log/ActivityLogView';
import { DeviceTabs } from '../devices/DeviceTabs';

function Section({ tab }: { tab: MobileTab }) {
  const mode = useApp((s) => s.mode);
  switch (tab) {
    case 'connect':
      return <Sidebar />;
    case 'data':
      return <UpperArea />;
    case 'blocks':
      return mode === 'master' ? <RightPanel /> : null;
    case 'template':
      return mode === 'slave' ? <RightPanel /> : null;
    case 'log':
      return <ActivityLogView />;
  }
}

export function NarrowLayout() {
  const mode = useApp((s) => s.mode);
  const mobileTab = useApp((s) => s.mobileTab);
  const setMobileTab = useApp((s) => s.setMobileTab);
  const slaveRunning = useApp((s) => s.slaveRunning);
  const tabs: { id: MobileTab; label: string }[] = [
    { id: 'connect', label: 'Connect' },
    { id: 'data', label: 'Data' },
    mode === 'master' ? { id: 'blocks', label: 'Blocks' } : { id: 'template', label: 'Template' },
    { id: 'log', label: 'Log' },
  ];
  return (
    <>
      {mode === 'master' && <DeviceTabs />}
      <div className={`narrow-area narrow-${mobileTab}`}>
        <Section tab={mobileTab} />
      </div>
      <nav className="narrow-tabs" role="tablist" onKeyDown={(e) => onTabListKeyDown(e, (i) => setMobileTab(tabs[i].id))}>
        {tabs.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={mobileTab === t.id} tabIndex={mobileTab === t.id ? 0 : -1} className={mobileTab === t.id ? 'tab on' : 'tab'} onClick={() => setMobileTab(t.id)}>
            {t.label}
            {t.id === 'connect' && mode === 'slave' && slaveRunning && <span className="tab-dot" />}
          </button>
        ))}
      </nav>
    </>
  );
}
