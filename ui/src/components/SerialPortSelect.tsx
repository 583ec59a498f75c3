interface Props {
  label: string;
  value: string;
  ports: readonly string[];
  onChange: (value: string) => void;
  disabled?: boolean;
  /** The entry for "no port" (empty value). */
  placeholder: string;
  /** Entries listed before the placeholder (the slave's virtual port). */
  leading?: readonly { value: string; label: string }[];
  className?: string;
}

/** A drop-down of the system's serial ports. */
export function SerialPortSelect({ label, value, ports, onChange, disabled, placeholder, leading = [], className }: Props) {
  return (
    <select className={className} aria-label={label} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
      {leading.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
      <option value="">{placeholder}</option>
      {ports.map((p) => (
        <option key={p} value={p}>
          {p}
        </option>
      ))}
    </select>
  );
}
