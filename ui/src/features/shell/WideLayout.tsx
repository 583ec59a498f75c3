import { lazy, Suspense } from 'react';
import { useApp } from '../../store/StoreContext';
import { onTabListKeyDown } from '../../components/keyNav';
import { Splitter } from './Splitter';
import { RightPanel, Sidebar, UpperArea } from './Workspace';
import { ActivityLogView } from '../log/ActivityLogView';
import { TrafficView } from '../log/TrafficView';
import { DevicePanel } from '../device/DevicePanel';
import { MonitorView } from '../monitor/MonitorView';
import { trendTabLabel } from '../trend/trendModel';
import type { BottomTab } from './shellSlice';
import { DeviceView, useDevice } from '../devices/DeviceContext';
import { DeviceTabs, SplitDropZone } from '../devices/DeviceTabs';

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

/** Which lower view a pane shows: the active device's pane and the one beside it each choose their own. */
function usePaneTab(beside: boolean): [BottomTab, (tab: BottomTab) => void] {
  const tab = useApp((s) => (beside ? s.besideBottomTab : s.bottomTab));
  const setTab = useApp((s) => (beside ? s.setBesideBottomTab : s.setBottomTab));
  return [tab, setTab];
}

function BottomTabs({ beside }: { beside: boolean }) {
  const mode = useApp((s) => s.mode);
  const tabs = tabsOf(mode);
  const [bottomTab, setBottomTab] = usePaneTab(beside);
  const trended = useDevice((d) => Object.keys(d.trendSeries).length);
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

function BottomView({ beside }: { beside: boolean }) {
  const [bottomTab] = usePaneTab(beside);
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

/** The values table over the lower views of the device of the surrounding view. */
function DeviceColumn({ beside = false }: { beside?: boolean }) {
  const tableHeight = useApp((s) => s.tableHeight);
  return (
    <>
      <section className="upper-area" style={{ height: tableHeight }}>
        <UpperArea />
      </section>
      <Splitter side="table" />
      <BottomTabs beside={beside} />
      <section className="bottom-view">
        <BottomView beside={beside} />
      </section>
    </>
  );
}

/** The head of a pane in the split view: whose it is, and a way back to one device. */
function PaneHead({ id, beside }: { id: string; beside: boolean }) {
  const name = useApp((s) => s.devices[id]?.name ?? '');
  const showDevice = useApp((s) => s.showDevice);
  const splitWith = useApp((s) => s.splitWith);
  return (
    <div className={beside ? 'pane-head beside' : 'pane-head on'}>
      {beside ? (
        <button type="button" className="pane-name" title="Work on this device (its settings in the side panels)" onClick={() => showDevice(id)}>
          {name}
        </button>
      ) : (
        <span className="pane-name">{name}</span>
      )}
      {beside && (
        <button type="button" className="mini" aria-label={`Stop showing ${name} beside`} title="Show one device" onClick={() => splitWith(null)}>
          ×
        </button>
      )}
    </div>
  );
}

function MasterColumns() {
  const active = useApp((s) => s.activeDevice);
  const split = useApp((s) => s.splitDevice);
  if (split === null) {
    return (
      <>
        <DeviceColumn />
        <SplitDropZone />
      </>
    );
  }
  return (
    <div className="split-panes">
      {[active, split].map((id) => (
        <DeviceView key={id} id={id}>
          <section className="device-pane" aria-label={`Device ${id === active ? 'on view' : 'beside'}`}>
            <PaneHead id={id} beside={id !== active} />
            <DeviceColumn beside={id !== active} />
          </section>
        </DeviceView>
      ))}
    </div>
  );
}

// One tree in both workspaces, so that a workspace switch keeps the focus where it was.
export function WideLayout() {
  const mode = useApp((s) => s.mode);
  return (
    <div className="master-layout">
      {mode === 'master' && <DeviceTabs />}
      <WorkRow />
    </div>
  );
}

function WorkRow() {
  const leftWidth = useApp((s) => s.leftWidth);
  const rightWidth = useApp((s) => s.rightWidth);
  const mode = useApp((s) => s.mode);
  return (
    <div className="work-row">
      <aside className="sidebar" style={{ width: leftWidth }}>
        <Sidebar />
      </aside>
      <Splitter side="left" />
      <main className="main-column">{mode === 'master' ? <MasterColumns /> : <DeviceColumn />}</main>
      <Splitter side="right" />
      <aside className="right-panel" style={{ width: rightWidth }}>
        <RightPanel />
      </aside>
    </div>
  );
}
