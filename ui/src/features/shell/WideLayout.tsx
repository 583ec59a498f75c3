import { useApp } from '../../store/store';
import { onTabListKeyDown } from '../../components/keyNav';
import { Splitter } from './Splitter';
import { RightPanel, Sidebar, UpperArea } from './Workspace';
import { ActivityLogView } from '../log/ActivityLogView';
import { TrafficView } from '../log/TrafficView';
import type { BottomTab } from '../../store/types';

const TABS: { id: BottomTab; label: string }[] = [
  { id: 'log', label: 'Comm Log' },
  { id: 'traffic', label: 'Traffic' },
];

function BottomTabs() {
  const bottomTab = useApp((s) => s.bottomTab);
  const setBottomTab = useApp((s) => s.setBottomTab);
  return (
    <div className="tab-strip" role="tablist" onKeyDown={(e) => onTabListKeyDown(e, (i) => setBottomTab(TABS[i].id))}>
      {TABS.map((t) => (
        <button key={t.id} type="button" role="tab" aria-selected={bottomTab === t.id} tabIndex={bottomTab === t.id ? 0 : -1} className={bottomTab === t.id ? 'tab on' : 'tab'} onClick={() => setBottomTab(t.id)}>
          {t.label}
        </button>
      ))}
    </div>
  );
}

function BottomView() {
  const bottomTab = useApp((s) => s.bottomTab);
  if (bottomTab === 'traffic') return <TrafficView />;
  if (bottomTab === 'log') return <ActivityLogView />;
  return null;
}

export function WideLayout() {
  const leftWidth = useApp((s) => s.leftWidth);
  const rightWidth = useApp((s) => s.rightWidth);
  const tableHeight = useApp((s) => s.tableHeight);
  return (
    <div className="work-row">
      <aside className="sidebar" style={{ width: leftWidth }}>
        <Sidebar />
      </aside>
      <Splitter side="left" />
      <main className="main-column">
        <section className="upper-area" style={{ height: tableHeight }}>
          <UpperArea />
        </section>
        <Splitter side="table" />
        <BottomTabs />
        <section className="bottom-view">
          <BottomView />
        </section>
      </main>
      <Splitter side="right" />
      <aside className="right-panel" style={{ width: rightWidth }}>
        <RightPanel />
      </aside>
    </div>
  );
}
