import { useEffect, useMemo, useRef, useState } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import { useDeviceEntry } from '../devices/DeviceContext';
import { VirtualList, type VirtualListHandle } from '../../components/VirtualList';
import { copyText } from '../../lib/clipboard';
import { csvLines } from '../../lib/csv';
import { downloadText } from '../../lib/download';
import { clockTime, fileStamp } from '../../lib/time';
import { ExportMenu } from './ExportMenu';
import { allLogLines, EMPTY_LOG, type LogLines } from './logSlice';
import { useStatusText } from './useStatusText';
import {
  DIRECTION_LABELS,
  LOG_CSV_HEADER,
  LOG_SHOWN,
  entryInWorkspace,
  entryMatches,
  logCopyLine,
  logCsvRow,
  type ActivityLogEntry,
  type LogFilter,
  type WorkspaceFilter,
} from './activityLog';

const FILTERS: { id: LogFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'tx', label: 'TX' },
  { id: 'rx', label: 'RX' },
  { id: 'info', label: 'Info' },
];

const WORKSPACES: { id: WorkspaceFilter; label: string; title: string }[] = [
  { id: 'both', label: 'Both', title: 'Lines of both workspaces' },
  { id: 'master', label: 'Master', title: 'Lines of the master workspace only' },
  { id: 'slave', label: 'Slave', title: 'Lines of the slave workspace only' },
];

const LINE_HEIGHT = 18;

function LogLine({ entry, copied, onCopy, style }: { entry: ActivityLogEntry; copied: boolean; onCopy: () => void; style: React.CSSProperties }) {
  return (
    <div className="log-line" style={style} title="Click to copy" onClick={onCopy}>
      <span className="log-time">{clockTime(entry.timestamp)}</span>
      <span className={`log-dir dir-${entry.direction}`}>{DIRECTION_LABELS[entry.direction]}</span>
      <span className="log-msg">{entry.message}</span>
      {copied && <span className="copied-mark">Copied</span>}
    </div>
  );
}

const isRegChange = (e: ActivityLogEntry) => e.message.startsWith('Reg ') && e.message.includes(' changed: ');

/** The lines of the log on view: the device's in the master workspace, all of them in the slave's. */
function useShownLog(): LogLines & { slave: boolean } {
  const slave = useApp((s) => s.mode === 'slave');
  const device = useDeviceEntry().id;
  const deviceLog = useApp((s) => s.deviceLogs[device] ?? EMPTY_LOG);
  const slaveLog = useApp((s) => (slave ? s.slaveLog : EMPTY_LOG));
  const deviceLogs = useApp((s) => (slave ? s.deviceLogs : NO_DEVICE_LOGS));
  const all = useMemo(() => allLogLines(slaveLog, deviceLogs), [slaveLog, deviceLogs]);
  return slave ? { ...all, slave } : { ...deviceLog, slave };
}

const NO_DEVICE_LOGS = {};

export function ActivityLogView() {
  const store = useAppStore();
  const device = useDeviceEntry().id;
  const { lines: log, dropped, slave } = useShownLog();
  const [filter, setFilter] = useState<LogFilter>('all');
  const [chosenWorkspace, setWorkspace] = useState<WorkspaceFilter>('both');
  // The master workspace shows one device's lines; the slave workspace all, of either workspace or both.
  const workspace = slave ? chosenWorkspace : 'both';
  // The simulation changes registers every tick; their lines can bury everything else.
  const [hideRegChanges, setHideRegChanges] = useState(false);
  const [status, showStatus] = useStatusText();
  const [copied, setCopied] = useState<ActivityLogEntry | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const list = useRef<VirtualListHandle>(null);

  const matching = useMemo(
    () =>
      filter === 'all' && !hideRegChanges && workspace === 'both'
        ? log
        : log.filter((e) => entryMatches(e, filter) && entryInWorkspace(e, workspace) && !(hideRegChanges && isRegChange(e))),
    [log, filter, workspace, hideRegChanges],
  );
  const hidden = Math.max(0, matching.length - LOG_SHOWN);
  const shown = hidden > 0 ? matching.slice(hidden) : matching;
  const lineCount = shown.length + (hidden > 0 ? 1 : 0);

  useEffect(() => {
    list.current?.scrollToEnd(true);
  }, [matching.length]);
  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);

  const copyLine = async (entry: ActivityLogEntry) => {
    if (!(await copyText(logCopyLine(entry)))) return;
    setCopied(entry);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(null), 800);
  };

  const copyAll = async () => {
    if (await copyText(matching.map(logCopyLine).join('\n'))) showStatus('Copied to clipboard', 1500);
  };

  const exportCsv = () => {
    const name = `modbus-log-${fileStamp(Date.now())}.csv`;
    downloadText(name, csvLines(LOG_CSV_HEADER, matching.map(logCsvRow)));
    showStatus(`Saved: ~/Downloads/${name}`, 3000);
    store.getState().addLog('info', `Log exported to ${name}`, slave ? 'slave' : { device });
  };

  let body: React.ReactNode;
  if (log.length === 0) body = <div className="centre-note">Communication log will appear here</div>;
  else if (matching.length === 0) body = <div className="centre-note">No matching entries</div>;
  else
    body = (
      <VirtualList
        ref={list}
        className="log-body"
        ariaLabel="Activity log"
        count={lineCount}
        rowHeight={LINE_HEIGHT}
        renderRow={(i, style) => {
          if (hidden > 0 && i === 0)
            return (
              <div key="hidden" className="log-line hidden-note" style={style}>
                {hidden} older entries hidden
              </div>
            );
          const entry = shown[hidden > 0 ? i - 1 : i];
          return <LogLine key={i} entry={entry} copied={copied === entry} onCopy={() => void copyLine(entry)} style={style} />;
        }}
      />
    );

  return (
    <div className="log-view">
      <div className="bar">
        <span className="bar-title">Communication Log</span>
        <div className="bar-group">
          {FILTERS.map((f) => (
            <button key={f.id} type="button" className={filter === f.id ? 'bar-btn on' : 'bar-btn'} aria-pressed={filter === f.id} onClick={() => setFilter(f.id)}>
              {f.label}
            </button>
          ))}
          <button type="button" className={hideRegChanges ? 'bar-btn on' : 'bar-btn'} aria-pressed={hideRegChanges} onClick={() => setHideRegChanges((h) => !h)}>
            Hide Reg changed
          </button>
        </div>
        {slave && (
          <div className="bar-group" role="group" aria-label="Show lines of">
            {WORKSPACES.map((w) => (
              <button key={w.id} type="button" title={w.title} className={workspace === w.id ? 'bar-btn on' : 'bar-btn'} aria-pressed={workspace === w.id} onClick={() => setWorkspace(w.id)}>
                {w.label}
              </button>
            ))}
          </div>
        )}
        <div className="bar-group">
          {status && <span className="bar-status">{status}</span>}
          {dropped > 0 && (
            <span className="bar-count" title="Older lines dropped to keep the newest">
              {dropped.toLocaleString()} dropped
            </span>
          )}
          {log.length > 0 && (
            <>
              <button type="button" className="bar-btn" onClick={() => (slave ? store.getState().clearLog() : store.getState().clearDeviceLog(device))}>
                Clear
              </button>
              <ExportMenu onCopyAll={() => void copyAll()} onExportCsv={exportCsv} />
            </>
          )}
        </div>
      </div>
      <div className="log-frame">{body}</div>
    </div>
  );
}
