import { MenuButton, type MenuItem } from '../../components/MenuButton';

interface Props {
  onCopyAll: () => void;
  onExportCsv: () => void;
  onExportPcapng?: () => void;
}

export function ExportMenu({ onCopyAll, onExportCsv, onExportPcapng }: Props) {
  const items: MenuItem[] = [
    { label: 'Copy All to Clipboard', action: onCopyAll },
    { label: 'Export to CSV', action: onExportCsv },
  ];
  if (onExportPcapng) items.push({ label: 'Export pcapng', action: onExportPcapng });
  return <MenuButton label="Export" buttonClass="bar-btn" items={items} />;
}
