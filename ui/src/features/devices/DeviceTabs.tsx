import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import './devices.css';
import { useApp, useAppStore } from '../../store/StoreContext';
import { onTabListKeyDown } from '../../components/keyNav';
import { deviceStatus, STATUS_LABELS } from './deviceStatus';
import { WorkspaceMenu } from './WorkspaceMenu';
import type { DeviceId } from './deviceFields';

const DRAG_TYPE = 'application/x-brimlet-device';

function TabName({ id, renaming, onDone }: { id: DeviceId; renaming: boolean; onDone: () => void }) {
  const store = useAppStore();
  const name = useApp((s) => s.devices[id]?.name ?? '');
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name, renaming]);
  if (!renaming) return <span className="device-name">{name}</span>;
  const commit = () => {
    store.getState().renameDevice(id, text);
    onDone();
  };
  return (
    <input
      autoFocus
      className="device-rename"
      aria-label="Device name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') commit();
        else if (e.key === 'Escape') onDone();
      }}
      onBlur={commit}
    />
  );
}

function StatusDot({ id }: { id: DeviceId }) {
  const status = useApp((s) => (s.devices[id] ? deviceStatus(s.devices[id]) : 'disconnected'));
  return <span className={`device-dot ${status}`} role="img" aria-label={STATUS_LABELS[status]} title={STATUS_LABELS[status]} />;
}

function TabMenu({ id, onRename, onClose }: { id: DeviceId; onRename: () => void; onClose: () => void }) {
  const store = useAppStore();
  const several = useApp((s) => s.deviceOrder.length > 1);
  const beside = useApp((s) => s.splitDevice === id);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector('button')?.focus();
    const outside = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [onClose]);
  const run = (action: () => void) => {
    action();
    onClose();
  };
  const s = store.getState();
  return (
    <div className="menu device-menu" role="menu" ref={ref} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <button type="button" role="menuitem" onClick={() => run(onRename)}>
        Rename
      </button>
      {several && (
        <button type="button" role="menuitem" onClick={() => run(() => (beside ? s.splitWith(null) : s.splitWith(id)))}>
          {beside ? 'Show alone' : 'Split: show beside'}
        </button>
      )}
      {several && (
        <button type="button" role="menuitem" onClick={() => run(() => s.closeDevice(id))}>
          Close
        </button>
      )}
    </div>
  );
}

function DeviceTab({ id, index }: { id: DeviceId; index: number }) {
  const store = useAppStore();
  const active = useApp((s) => s.activeDevice === id);
  const beside = useApp((s) => s.splitDevice === id);
  const several = useApp((s) => s.deviceOrder.length > 1);
  const name = useApp((s) => s.devices[id]?.name ?? '');
  const [renaming, setRenaming] = useState(false);
  const [menu, setMenu] = useState(false);
  const closeMenu = useCallback(() => setMenu(false), []);
  const s = store.getState();
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (renaming) return;
    if (e.key === 'F2') {
      e.preventDefault();
      setRenaming(true);
    } else if (e.key === 'Delete' && several) {
      e.preventDefault();
      s.closeDevice(id);
    } else if ((e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) && !menu) {
      e.preventDefault();
      setMenu(true);
    } else if (e.shiftKey && (e.ctrlKey || e.altKey) && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      // Moves the tab, not the focus: the tab list's own arrow handling must not see it.
      e.preventDefault();
      e.stopPropagation();
      const button = e.currentTarget;
      s.moveDevice(id, index + (e.key === 'ArrowLeft' ? -1 : 1));
      requestAnimationFrame(() => button.focus());
    }
  };
  return (
    <div
      className={`device-tab${active ? ' on' : ''}${beside ? ' beside' : ''}`}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes(DRAG_TYPE)) e.preventDefault();
      }}
      onDrop={(e) => {
        const dragged = e.dataTransfer.getData(DRAG_TYPE);
        if (!dragged) return;
        e.preventDefault();
        s.moveDevice(dragged, index);
      }}
    >
      <button
        type="button"
        role="tab"
        id={`device-tab-${id}`}
        data-device={id}
        aria-selected={active}
        tabIndex={active ? 0 : -1}
        className="device-tab-button"
        draggable={!renaming}
        title={`${name}: double-click to rename, drag to reorder or to the side to show beside; F2 renames, Delete closes, Ctrl+Shift+arrows move`}
        onClick={() => s.showDevice(id)}
        onDoubleClick={() => setRenaming(true)}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu(true);
        }}
        onKeyDown={onKeyDown}
        onDragStart={(e) => {
          e.dataTransfer.setData(DRAG_TYPE, id);
          e.dataTransfer.effectAllowed = 'move';
          s.setDraggedDevice(id);
        }}
        onDragEnd={() => s.setDraggedDevice(null)}
      >
        <StatusDot id={id} />
        <TabName id={id} renaming={renaming} onDone={() => setRenaming(false)} />
        {beside && <span className="device-beside-mark" aria-label="shown beside"> ◫</span>}
      </button>
      {several && (
        <button type="button" className="device-close" tabIndex={-1} aria-label={`Close ${name}`} title={`Close ${name}`} onClick={() => s.closeDevice(id)}>
          ×
        </button>
      )}
      {menu && <TabMenu id={id} onRename={() => setRenaming(true)} onClose={closeMenu} />}
    </div>
  );
}

/** One tab per open device: choose, add, rename, close, reorder, and show two side by side. */
export function DeviceTabs() {
  const store = useAppStore();
  const order = useApp((s) => s.deviceOrder);
  const split = useApp((s) => s.splitDevice);
  const s = store.getState();
  return (
    <div className="device-strip">
      <div className="device-tabs" role="tablist" aria-label="Devices" onKeyDown={(e) => onTabListKeyDown(e, (i) => s.showDevice(order[i]))}>
        {order.map((id, i) => (
          <DeviceTab key={id} id={id} index={i} />
        ))}
      </div>
      <button type="button" className="btn tiny" aria-label="Add device" title="Add a device in a new tab" onClick={() => s.addDevice()}>
        +
      </button>
      <div className="grow" />
      {order.length > 1 && (
        <button
          type="button"
          className={split !== null ? 'btn tiny on' : 'btn tiny'}
          aria-pressed={split !== null}
          title={split !== null ? 'Show one device' : 'Show the next device beside this one'}
          onClick={s.toggleSplit}
        >
          Split
        </button>
      )}
      <WorkspaceMenu />
    </div>
  );
}

/** Where a tab dragged out of the strip can be dropped to show its device beside the active one. */
export function SplitDropZone() {
  const store = useAppStore();
  const dragged = useApp((s) => s.draggedDevice);
  const active = useApp((s) => s.activeDevice);
  const [over, setOver] = useState(false);
  if (dragged === null || dragged === active) return null;
  return (
    <div
      className={over ? 'split-drop over' : 'split-drop'}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        const st = store.getState();
        const id = e.dataTransfer.getData(DRAG_TYPE) || dragged;
        st.splitWith(id);
        st.setDraggedDevice(null);
      }}
    >
      Drop here to show beside
    </div>
  );
}
