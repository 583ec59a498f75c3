import { useEffect, useRef, useState, type InputHTMLAttributes, type Ref } from 'react';
import { fieldNumber } from '../lib/numberText';

interface Props extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> {
  value: number;
  ref?: Ref<HTMLInputElement>;
  onValue: (n: number) => void;
  /** Show an empty field while the value is 0. */
  blankZero?: boolean;
}

/**
 * A number input that keeps what the user typed (an empty field stays empty) while the store holds
 * the number it reads as; a change of the stored number from elsewhere replaces the text.
 */
export function NumberField({ value, onValue, blankZero, ...rest }: Props) {
  const shown = (n: number) => (blankZero && n === 0 ? '' : String(n));
  const [text, setText] = useState(() => shown(value));
  const typed = useRef(value);
  useEffect(() => {
    if (value !== typed.current) {
      typed.current = value;
      setText(shown(value));
    }
  }, [value]);
  return (
    <input
      {...rest}
      type="number"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const n = fieldNumber(e.target.value);
        typed.current = n;
        onValue(n);
      }}
    />
  );
}
