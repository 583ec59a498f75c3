import { BaudRateField } from './BaudRateField';
import type { AppState } from '../store/types';
import type { Parity } from '../features/connection/connectionTypes';

export interface SerialLine {
  baud: number;
  dataBits: number;
  stopBits: number;
  parity: Parity;
}

/** The store fields a form keeps its line settings in. */
/** Which fields of a state `S` hold the line's settings. */
export type SerialLineStoreFields<S = AppState> = { [K in keyof SerialLine]: keyof S & string };

/** The store update for a change of the line settings, into the form's own fields. */
export function serialLinePatch<S = AppState>(patch: Partial<SerialLine>, fields: SerialLineStoreFields<S>): Partial<S> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch)) out[fields[key as keyof SerialLine]] = value;
  return out as Partial<S>;
}

interface Props {
  line: SerialLine;
  onChange: (patch: Partial<SerialLine>) => void;
  disabled: boolean;
  /** Drawn faded: the settings do not apply (a virtual port). */
  dimmed: boolean;
}

/** Baud rate, data bits, stop bits and parity of a serial line; the master's and the slave's forms. */
export function SerialLineFields({ line, onChange, disabled, dimmed }: Props) {
  return (
    <>
      <div className={dimmed ? 'field dimmed' : 'field'}>
        <span className="label">Baud Rate</span>
        <BaudRateField value={line.baud} disabled={disabled} onValue={(baud) => onChange({ baud })} />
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
