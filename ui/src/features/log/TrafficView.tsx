import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { VirtualList, type VirtualListHandle } from '../../components/VirtualList';
import { copyText } from '../../lib/clipboard';
import { csvLines } from '../../lib/csv';
import { downloadText } from '../../lib/download';
import { clockTimeMs, fileStamp } from '../../lib/time';
import { ExportMenu } from './ExportMenu';
import { exportPcapng } from './exportPcapng';
import { useStatusText } from './useStatusText';
import { useStore } from 'zustand';
import { clearTraffic, trafficOf, type TrafficState } from './trafficFeed';
import { useDeviceEntry, useRegistry } from '../devices/DeviceContext';
import {
  EVENTS_CSV_HEADER,
  TRAFFIC_CSV_HEADER,
  addressRange,
  dataItems,
  deltaText,
  eventCopyLine,
  eventCsvRow,
  eventTone,
  frameCopyLine,
  frameCsvRow,
  frameMatches,
  functionName,
  hex2,
  hex4,
  type DirectionFilter,
  type TrafficLogEntry,
} from './traffic';

type SubView = 'modbus' | 'tcp';

const ROW_HEIGHT = 20;
const DETAIL_HEIGHT = 112;

function FrameDetail({ f }: { f: TrafficLogEntry }) {
  const items = dataItems(f.data);
  const tx = f.direction === 'TX';
  return (
    <div className="frame-detail">
      <span className="k">Direction:</span>
      <span className={tx ? 'warn' : 'accent'}>{f.direction}</span>
      <span className="k">Function:</span>
      <span>
        {functionName(f.function_code)} (FC{hex2(f.function_code)})
      </span>
      <span className="k">Address:</span>
      <span>
        {addressRange(f)} (0x{hex4(f.address)})
      </span>
      <span className="k">Registers:</span>
      <span>
        {f.length} word{f.length > 1 ? 's' : ''}
      </span>
      <span className="k">Time:</span>
      <span>{new Date(f.timestamp).toISOString()}</span>
      {items.length > 0 && (
        <div className="chips">
          {items.map((it, i) => (
            <span key={i} className="chip">
              0x{it.toUpperCase()}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

/** Reads one piece of the traffic of this panel's device. */
function useTraffic<T>(select: (s: TrafficState) => T): T {
  const connection = useDeviceEntry().id;
  return useStore(useRegistry().traffic, (all) => select(trafficOf(all, connection)));
}

export function TrafficView() {
  // Calls through the device name its connection: the export holds this device's packets only.
  const { id: connection, call } = useDeviceEntry();
  const traffic = useRegistry().traffic;
  const frames = useTraffic((s) => s.frames);
  const events = useTraffic((s) => s.events);
  const framesDropped = useTraffic((s) => s.framesDropped);
  const eventsDropped = useTraffic((s) => s.eventsDropped);
  const [sub, setSub] = useState<SubView>('modbus');
  const [direction, setDirection] = useState<DirectionFilter>('all');
  const [filterText, setFilterText] = useState('');
  const [auto, setAuto] = useState(true);
  const [expanded, setExpanded] = useState<Set<number>>(() => new Set());
  const [status, showStatus] = useStatusText();
  const list = useRef<VirtualListHandle>(null);

  const matching = useMemo(() => frames.filter((f) => frameMatches(f, direction, filterText)), [frames, direction, filterText]);

  useEffect(() => {
    if (auto) list.current?.scrollToEnd();
  }, [auto, frames, events, direction, filterText, sub]);

  const toggle = (i: number) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(i)) next.delete(i);
      else next.add(i);
      return next;
    });

  const rowHeight = useCallback((i: number) => (expanded.has(i) ? ROW_HEIGHT + DETAIL_HEIGHT : ROW_HEIGHT), [expanded]);

  const copyAll = async () => {
    const text = sub === 'modbus' ? matching.map(frameCopyLine).join('\n') : events.map(eventCopyLine).join('\n');
    if (await copyText(text)) showStatus('Copied to clipboard', 1500);
  };
  const exportCsv = () => {
    const stamp = fileStamp(Date.now());
    const [name, text] =
      sub === 'modbus'
        ? [`modbus-traffic-${stamp}.csv`, csvLines(TRAFFIC_CSV_HEADER, matching.map(frameCsvRow))]
        : [`modbus-tcp-events-${stamp}.csv`, csvLines(EVENTS_CSV_HEADER, events.map(eventCsvRow))];
    downloadText(name, text);
    showStatus(`Saved: ${name}`, 3000);
  };

  const count = sub === 'modbus' ? matching.length : events.length;
  const dropped = sub === 'modbus' ? framesDropped : eventsDropped;

  const modbusHeader = (
    <div className="tr-row tr-head">
      <span>Time</span>
      <span>Δ</span>
      <span>Dir</span>
      <span>FC</span>
      <span>Addr</span>
      <span>Len</span>
      <span>Data</span>
    </div>
  );

  const renderFrame = (i: number, style: React.CSSProperties) => {
    const f = matching[i];
    const open = expanded.has(i);
    const tx = f.direction === 'TX';
    return (
      <div key={i} style={style} className={`tr-frame${open ? ' open' : ''}${tx ? '' : ' rx'}`}>
        <div className="tr-row" title="Click to expand frame details" onClick={() => toggle(i)}>
          <span>{clockTimeMs(f.timestamp)}</span>
          <span>{i === 0 ? '' : deltaText(f.timestamp - matching[i - 1].timestamp)}</span>
          <span className={tx ? 'warn' : 'accent'}>{tx ? '→' : '←'}</span>
          <span>{functionName(f.function_code)}</span>
          <span>{addressRange(f)}</span>
          <span>{f.length}</span>
          <span className="tr-data">{open ? '' : f.data}</span>
        </div>
        {open && <FrameDetail f={f} />}
      </div>
    );
  };

  return (
    <div className="log-view traffic-view">
      <div className="bar">
        <div className="bar-group">
          <button type="button" className={sub === 'modbus' ? 'bar-btn on' : 'bar-btn'} aria-pressed={sub === 'modbus'} onClick={() => setSub('modbus')}>
            Modbus
          </button>
          <button type="button" className={sub === 'tcp' ? 'bar-btn on' : 'bar-btn'} aria-pressed={sub === 'tcp'} onClick={() => setSub('tcp')}>
            TCP
          </button>
          {/* A status names itself; it is not announced, as the count changes with every frame. */}
          <span className="bar-count" role="status" aria-live="off" aria-label={`${count} entries`}>
            ({count})
          </span>
          {dropped > 0 && (
            <span className="bar-count" title="Older entries dropped to keep the newest">
              {dropped.toLocaleString()} dropped
            </span>
          )}
        </div>
        <div className="bar-group">
          {sub === 'modbus' && (
            <>
              {(['all', 'TX', 'RX'] as const).map((d) => (
                <button key={d} type="button" className={direction === d ? 'bar-btn on' : 'bar-btn'} aria-pressed={direction === d} onClick={() => setDirection(d)}>
                  {d === 'all' ? 'All' : d}
                </button>
              ))}
              {expanded.size > 0 && (
                <button type="button" className="bar-btn" aria-label="Collapse all expanded rows" onClick={() => setExpanded(new Set())}>
                  Collapse
                </button>
              )}
              <input
                className="bar-filter"
                placeholder="Filter..."
                aria-label="Filter traffic entries"
                value={filterText}
                onChange={(e) => setFilterText(e.target.value)}
              />
            </>
          )}
          <label className="bar-check">
            <input type="checkbox" aria-label="Auto-scroll" checked={auto} onChange={(e) => setAuto(e.target.checked)} />
            Auto
          </label>
          {(frames.length > 0 || events.length > 0) && (
            <ExportMenu
              onCopyAll={() => void copyAll()}
              onExportCsv={exportCsv}
              onExportPcapng={() => void exportPcapng(call, 'traffic_export_pcapng', 'modbus-traffic').then((line) => showStatus(line, 3000))}
            />
          )}
          {status && <span className="bar-status">{status}</span>}
          <button
            type="button"
            className="bar-btn"
            aria-label="Clear all traffic"
            onClick={() => {
              clearTraffic(traffic, connection);
              setExpanded(new Set());
            }}
          >
            Clear
          </button>
        </div>
      </div>
      <div className="log-frame">
        {sub === 'modbus' ? (
          <VirtualList ref={list} className="traffic-body" ariaLabel="Modbus traffic" count={matching.length} rowHeight={rowHeight} header={modbusHeader} innerMinWidth={560} renderRow={renderFrame} />
        ) : events.length === 0 ? (
          <div className="centre-note">TCP events will appear here when connected.</div>
        ) : (
          <VirtualList
            ref={list}
            className="traffic-body"
            ariaLabel="TCP events"
            count={events.length}
            rowHeight={ROW_HEIGHT}
            header={
              <div className="ev-row tr-head">
                <span>Time</span>
                <span>Event</span>
                <span>Detail</span>
              </div>
            }
            renderRow={(i, style) => {
              const e = events[i];
              return (
                <div key={i} className="ev-row" style={style}>
                  <span>{clockTimeMs(e.timestamp)}</span>
                  <b className={eventTone(e.event_type)}>{e.event_type}</b>
                  <span>{e.detail}</span>
                </div>
              );
            }}
          />
        )}
      </div>
    </div>
  );
}
