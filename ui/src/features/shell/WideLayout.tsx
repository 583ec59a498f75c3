import { lazy, Suspense } from 'react';
import { useApp } from '../../store/store';
import { onTabListKeyDown } from '../../components/keyNav';
import { Splitter } from './Splitter';
import { RightPanel, Sidebar, UpperArea } from './Workspace';
import { ActivityLogView } from '../log/ActivityLogView';
import { TrafficView } from '../log/TrafficView';
import { DevicePanel } from '../device/DevicePanel';
import { MonitorView } from '../monitor/MonitorView';
import { trendTabLabel } from '../trend/trendModel';
import type { BottomTab } from '../../store/types';

// The chart library is loaded when the Trend view is first shown, not with the page.
const TrendView = lazy(() => import('../trend/TrendView').then((m) => ({ default: m.TrendView })));

const TABS: { id: BottomTab; label: string }[] = [
  { id: 'log', label: 'Comm Log' },
  { id: 'traffic', label: 'Traffic' },
  { id: 'monitor', label: 'Monitor' },
  { id: 'trend', label: 'Trend' },
  { id: 'device', label: 'Device' },
];

// The Device tab sends requests from the master: the slave workspace has none.
function tabsOf(mode: string) {
  return mode === 'master' ? TABS : TABS.filter((t) => t.id !== 'device');
}

function BottomTabs() {
  const mode = useApp((s) => s.mode);
  const tabs = tabsOf(mode);
  const bottomTab = useApp((s) => s.bottomTab);
  const setBottomTab = useApp((s) => s.setBottomTab);
  const trended = useApp((s) => Object.keys(s.trendSeries).length);
  return (
    <div className="tab-strip" role="tablist" onKeyDown={(e) => onTabListKeyDown(e, (i) => setBottomTab(tabs[i].id))}>
      {tabs.map((t) => (
        <button key={t.id} type="button" role="tab" aria-selected={bottomTab === t.id} tabIndex={bottomTab === t.id ? 0 : -1} className={bottomTab === t.id ? 'tab on' : 'tab'} onClick={() => setBottomTab(t.id)}>
          {t.id === 'trend' ? trendTabLabel(trended) : t.label}
        </button>
      ))}
    </div>
  );
}

function BottomView() {
  const bottomTab = useApp((s) => s.bottomTab);
  const mode = useApp((s) => s.mode);
  if (bottomTab === 'traffic') return <TrafficView />;
  if (bottomTab === 'device') return mode === 'master' ? <DevicePanel /> : <ActivityLogView />;
  if (bottomTab === 'log') return <ActivityLogView />;
  if (bottomTab === 'monitor') return <MonitorView />;
  return (
    <Suspense fallback={null}>
      <TrendView />
    </Suspense>
  );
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
