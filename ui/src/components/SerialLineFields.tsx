import { NumberField } from './NumberField';
import type { Parity } from '../store/types';

export const BAUD_PRESETS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

export interface SerialLine {
  baud: number;
  dataBits: number;
  stopBits: number;
  parity: Parity;
}

interface BaudProps {
  value: number;
  onChange: (baud: number) => void;
  disabled?: boolean;
}

/** A preset baud rate from the list, or "Custom…", which turns the control into a number field. */
export function BaudRateControl({ value, onChange, disabled }: BaudProps) {
  if (BAUD_PRESETS.includes(value)) {
    return (
      <select aria-label="Baud Rate" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value === 'custom' ? 0 : Number(e.target.value))}>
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
      <NumberField className="grow" aria-label="Baud Rate" placeholder="Custom baud" blankZero value={value} disabled={disabled} onValue={onChange} />
      <button type="button" className="btn toggle" title="Back to preset" aria-label="Back to preset" disabled={disabled} onClick={() => onChange(9600)}>
        ✕
      </button>
    </div>
  );
}

interface Props {
  line: SerialLine;
  onChange: (patch: Partial<SerialLine>) => void;
  disabled: boolean;
  /** Drawn faded: the settings do not apply (a virtual port). */
  dimmed: boolean;
}

/** Baud rate, data bits, stop bits and parity of a serial line. */
export function SerialLineFields({ line, onChange, disabled, dimmed }: Props) {
  return (
    <>
      <div className={dimmed ? 'field dimmed' : 'field'}>
        <span className="label">Baud Rate</span>
        <BaudRateControl value={line.baud} disabled={disabled} onChange={(baud) => onChange({ baud })} />
      </div>
      <div className={dimmed ? 'row3 dimmed' : 'row3'}>
        <label className="field">
          <span className="label">Data</span>
          <select value={line.dataBits} disabled={disabled} onChange={(e) => onChange({ dataBits: Number(e.target.value) })}>
            <option value={7}>7</option>
            <option value={8}>8</option>
          </select>
        </label>
        <label className="field">
          <span className="label">Stop</span>
          <select value={line.stopBits} disabled={disabled} onChange={(e) => onChange({ stopBits: Number(e.target.value) })}>
            <option value={1}>1</option>
            <option value={2}>2</option>
          </select>
        </label>
        <label className="field">
          <span className="label">Parity</span>
          <select value={line.parity} disabled={disabled} onChange={(e) => onChange({ parity: e.target.value as Parity })}>
            <option value="none">None</option>
            <option value="even">Even</option>
            <option value="odd">Odd</option>
          </select>
        </label>
      </div>
    </>
  );
}
