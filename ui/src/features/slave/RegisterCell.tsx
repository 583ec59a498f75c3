import { memo, useState } from 'react';
import { registerValue } from './registerPage';

interface Props {
  address: number;
  value: number;
  onWrite: (address: number, value: number) => Promise<void>;
  /** The largest value: 65535 for a register, 1 for a bit. */
  max?: number;
  /** What the cell holds, for its label: "Register", "Coil", ... */
  label?: string;
}

/**
 * The editable "Decimal" cell. What is typed is written once, on Enter or when the field loses focus,
 * so an external master never reads the prefixes of a number being typed. Text that is not a whole
 * number from 0 to 65535 stays in the field, marked, and nothing is sent; Escape restores the value.
 */
export const RegisterCell = memo(function RegisterCell({ address, value, onWrite, max = 65535, label = 'Register' }: Props) {
  // The text being typed; null while the field shows the register's value.
  const [draft, setDraft] = useState<string | null>(null);
  // The number being written, shown until the write has been answered.
  const [sending, setSending] = useState<number | null>(null);
  const invalid = draft !== null && registerValue(draft, max) === null;
  const commit = () => {
    if (draft === null) return;
    const n = registerValue(draft, max);
    if (n === null) return;
    setDraft(null);
    if (n === value) return;
    setSending(n);
    void onWrite(address, n).finally(() => setSending(null));
  };
  return (
    <span className="reg-cell">
      <input
        className={invalid ? 'reg-input mono invalid' : 'reg-input mono'}
        inputMode="numeric"
        aria-label={`${label} ${address}`}
        aria-invalid={invalid}
        title={invalid ? `A whole number from 0 to ${max}` : undefined}
        value={draft ?? String(sending ?? value)}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
          else if (e.key === 'Escape') setDraft(null);
        }}
      />
      {invalid && <span className="reg-hint">0–{max}</span>}
    </span>
  );
});
