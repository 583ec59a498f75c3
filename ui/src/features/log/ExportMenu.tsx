import { useEffect, useRef, useState } from 'react';

interface Props {
  onCopyAll: () => void;
  onExportCsv: () => void;
  onExportPcapng?: () => void;
}

export function ExportMenu({ onCopyAll, onExportCsv, onExportPcapng }: Props) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);
  const run = (action: () => void) => {
    action();
    setOpen(false);
  };
  return (
    <div className="menu-anchor" ref={ref}>
      <button type="button" className="bar-btn" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        Export
      </button>
      {open && (
        <div className="menu" role="menu">
          <button type="button" role="menuitem" onClick={() => run(onCopyAll)}>
            Copy All to Clipboard
          </button>
          <button type="button" role="menuitem" onClick={() => run(onExportCsv)}>
            Export to CSV
          </button>
          {onExportPcapng && (
            <button type="button" role="menuitem" onClick={() => run(onExportPcapng)}>
              Export pcapng
            </button>
          )}
        </div>
      )}
    </div>
  );
}
