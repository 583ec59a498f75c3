import { useEffect, useRef, useState } from 'react';
import { NumberField } from './NumberField';

export const BAUD_PRESETS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

interface Props {
  value: number;
  onValue: (baud: number) => void;
  disabled?: boolean;
}

/**
 * The preset baud rates in a drop-down, or a number field for any other rate. The field turns back
 * into the drop-down only when the user is done with it (Enter or leaving the field): switching
 * while typing would make 96000 impossible to enter, since it reads as 9600 on the way.
 */
export function BaudRateField({ value, onValue, disabled }: Props) {
  const [typing, setTyping] = useState(false);
  // Set when the control that takes this one's place should get the keyboard focus.
  const focusNext = useRef(false);
  const control = useRef<HTMLElement | null>(null);
  const setControl = (el: HTMLElement | null) => {
    control.current = el;
  };
  const custom = typing || !BAUD_PRESETS.includes(value);

  useEffect(() => {
    if (!focusNext.current) return;
    focusNext.current = false;
    control.current?.focus();
  }, [custom]);

  const finishTyping = (keepFocus: boolean) => {
    focusNext.current = keepFocus && BAUD_PRESETS.includes(value);
    setTyping(false);
  };

  if (!custom) {
    return (
      <select
        ref={setControl}
        aria-label="Baud Rate"
        value={value}
        disabled={disabled}
        onChange={(e) => {
          if (e.target.value !== 'custom') {
            onValue(Number(e.target.value));
            return;
          }
          focusNext.current = true;
          setTyping(true);
          onValue(0);
        }}
      >
        {BAUD_PRESETS.map((b) => (
          <option key={b} value={b}>
            {b}
          </option>
        ))}
        <option value="custom">Custom…</option>
      </select>
    );
  }
  return (
    <div className="row gap6">
      <NumberField
        ref={setControl}
        className="grow"
        aria-label="Baud Rate"
        placeholder="Custom baud"
        blankZero
        value={value}
        disabled={disabled}
        onValue={(n) => {
          setTyping(true);
          onValue(n);
        }}
        onKeyDown={(e) => e.key === 'Enter' && finishTyping(true)}
        onBlur={() => finishTyping(false)}
      />
      <button
        type="button"
        className="btn toggle"
        title="Back to preset"
        aria-label="Back to preset"
        disabled={disabled}
        onClick={() => {
          focusNext.current = true;
          setTyping(false);
          onValue(9600);
        }}
      >
        ✕
      </button>
    </div>
  );
}
