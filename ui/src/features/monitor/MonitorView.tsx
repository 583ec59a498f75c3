import { useEffect, useMemo, useRef, useState } from 'react';
import { VirtualList, type VirtualListHandle } from '../../components/VirtualList';
import { copyText } from '../../lib/clipboard';
import { csvLines } from '../../lib/csv';
import { downloadText } from '../../lib/download';
import { fileStamp } from '../../lib/time';
import { ExportMenu } from '../log/ExportMenu';
import { exportPcapng } from '../log/exportPcapng';
import { functionName } from '../log/traffic';
import { useStatusText } from '../log/useStatusText';
import {
  MONITOR_CSV_HEADER,
  frameLabel,
  isTrouble,
  latencyText,
  monitorCsvRow,
  monitorFrameMatches,
  timeText,
  type KindFilter,
} from './monitorFrames';
import { useMonitor, useMonitorActions } from './MonitorContext';
import { useEngine } from '../../lib/EngineContext';

const ROW_HEIGHT = 20;
const KINDS: { id: KindFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'requests', label: 'Requests' },
  { id: 'answers', label: 'Answers' },
  { id: 'errors', label: 'Errors' },
];

function MonitorForm() {
  const monitor = useMonitorActions();
  const form = useMonitor((s) => s.form);
  const running = useMonitor((s) => s.running);
  const note = useMonitor((s) => s.note);
  return (
    <div className="bar monitor-form">
      <div className="bar-group">
        <input className="bar-filter" aria-label="Port to listen to" placeholder="Port (/dev/ttyUSB0)" value={form.port} disabled={running} onChange={(e) => monitor.setForm({ port: e.target.value })} />
        <input className="bar-filter" aria-label="Tap port" placeholder="Tap to (optional)" value={form.tap} disabled={running} onChange={(e) => monitor.setForm({ tap: e.target.value })} />
        <select aria-label="Monitor baud rate" value={form.baud} disabled={running} onChange={(e) => monitor.setForm({ baud: Number(e.target.value) })}>
          {[1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200].map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
        <select aria-label="Monitor parity" value={form.parity} disabled={running} onChange={(e) => monitor.setForm({ parity: e.target.value as 'none' | 'even' | 'odd' })}>
          <option value="none">None</option>
          <option value="even">Even</option>
          <option value="odd">Odd</option>
        </select>
        <input className="bar-filter" aria-label="Capture file" placeholder="Capture file (.pcapng, optional)" value={form.pcapng} disabled={running} onChange={(e) => monitor.setForm({ pcapng: e.target.value })} />
        {running ? (
          <button type="button" className="bar-btn on" onClick={() => void monitor.stop()}>
            Stop Monitor
          </button>
        ) : (
          <button type="button" className="bar-btn" onClick={() => void monitor.start()}>
            Start Monitor
          </button>
        )}
      </div>
      {note && (
        <span className="bar-status" role="status">
          {note}
        </span>
      )}
    </div>
  );
}

function UnitSummaryTable() {
  const summary = useMonitor((s) => s.summary);
  if (summary.units.length === 0 && summary.noise === 0) return null;
  return (
    <table className="monitor-summary" aria-label="Per-unit summary">
      <thead>
        <tr>
          <th>Unit</th>
          <th>Requests</th>
          <th>Answers</th>
          <th>Exceptions</th>
          <th>CRC errors</th>
          <th>Unanswered</th>
          <th>Mean</th>
          <th>p99</th>
        </tr>
      </thead>
      <tbody>
        {summary.units.map((u) => (
          <tr key={u.unit}>
            <td>{u.unit}</td>
            <td>{u.requests}</td>
            <td>{u.answers}</td>
            <td>{u.exceptions}</td>
            <td>{u.crcErrors}</td>
            <td>{u.unanswered}</td>
            <td>{latencyText(u.meanUs)}</td>
            <td>{latencyText(u.p99Us)}</td>
          </tr>
        ))}
        <tr>
          <td colSpan={8}>Noise: {summary.noise}</td>
        </tr>
      </tbody>
    </table>
  );
}

/** Frames heard on a serial line (or a tap between two), with the per-unit figures. */
export function MonitorView() {
  const monitor = useMonitorActions();
  const { invoke } = useEngine();
  const frames = useMonitor((s) => s.frames);
  const [kind, setKind] = useState<KindFilter>('all');
  const [filterText, setFilterText] = useState('');
  const [auto, setAuto] = useState(true);
  const [status, showStatus] = useStatusText();
  const list = useRef<VirtualListHandle>(null);
  useEffect(() => monitor.ensureFeed(), [monitor]);

  const matching = useMemo(() => frames.filter((f) => monitorFrameMatches(f, kind, filterText)), [frames, kind, filterText]);
  useEffect(() => {
    if (auto) list.current?.scrollToEnd();
  }, [auto, matching]);

  const exportCsv = () => {
    const name = `modbus-monitor-${fileStamp(Date.now())}.csv`;
    downloadText(name, csvLines(MONITOR_CSV_HEADER, matching.map(monitorCsvRow)));
    showStatus(`Saved: ${name}`, 3000);
  };
  const copyAll = async () => {
    if (await copyText(matching.map(monitorCsvRow).join('\n'))) showStatus('Copied to clipboard', 1500);
  };

  return (
    <div className="log-view monitor-view">
      <MonitorForm />
      <UnitSummaryTable />
      <div className="bar">
        <div className="bar-group">
          {KINDS.map((k) => (
            <button key={k.id} type="button" className={kind === k.id ? 'bar-btn on' : 'bar-btn'} aria-pressed={kind === k.id} onClick={() => setKind(k.id)}>
              {k.label}
            </button>
          ))}
          <span className="bar-count" role="status" aria-live="off" aria-label={`${matching.length} frames`}>
            ({matching.length})
          </span>
        </div>
        <div className="bar-group">
          <input className="bar-filter" placeholder="Filter..." aria-label="Filter monitored frames" value={filterText} onChange={(e) => setFilterText(e.target.value)} />
          <label className="bar-check">
            <input type="checkbox" aria-label="Auto-scroll" checked={auto} onChange={(e) => setAuto(e.target.checked)} />
            Auto
          </label>
          {frames.length > 0 && (
            <ExportMenu
              onCopyAll={() => void copyAll()}
              onExportCsv={exportCsv}
              onExportPcapng={() => void exportPcapng(invoke, 'monitor_export_pcapng', 'modbus-monitor').then((line) => showStatus(line, 3000))}
            />
          )}
          {status && <span className="bar-status">{status}</span>}
          <button type="button" className="bar-btn" aria-label="Clear monitored frames" onClick={monitor.clearFrames}>
            Clear
          </button>
        </div>
      </div>
      <div className="log-frame">
        <VirtualList
          ref={list}
          className="traffic-body"
          ariaLabel="Monitored frames"
          count={matching.length}
          rowHeight={ROW_HEIGHT}
          innerMinWidth={640}
          header={
            <div className="mon-row tr-head">
              <span>Time</span>
              <span>Side</span>
              <span>Kind</span>
              <span>Unit</span>
              <span>Function</span>
              <span>Addr</span>
              <span>Count</span>
              <span>Response</span>
              <span>Data</span>
            </div>
          }
          renderRow={(i, style) => {
            const f = matching[i];
            return (
              <div key={i} style={style} className={`mon-row${isTrouble(f) ? ' trouble' : ''}`}>
                <span>{timeText(f.time)}</span>
                <span>{f.side ?? ''}</span>
                <span>{frameLabel(f)}</span>
                <span>{f.unit ?? ''}</span>
                <span>{f.function !== undefined ? functionName(f.function) : ''}</span>
                <span>{f.address ?? ''}</span>
                <span>{f.count ?? ''}</span>
                <span>{latencyText(f.latencyUs)}</span>
                <span className="tr-data">{f.data}</span>
              </div>
            );
          }}
        />
      </div>
    </div>
  );
}
