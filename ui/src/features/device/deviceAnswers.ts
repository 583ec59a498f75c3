// What the answers of the device requests say, for the Device panel: the names of identification
// objects and exception codes, and raw answers decoded where their function is known. Pure functions.

/** Object names of read device identification (Modbus application protocol, section 6.21). */
const OBJECT_NAMES: Record<number, string> = {
  0: 'Vendor name',
  1: 'Product code',
  2: 'Revision',
  3: 'Vendor URL',
  4: 'Product name',
  5: 'Model name',
  6: 'User application name',
};

export function objectName(id: number): string {
  return OBJECT_NAMES[id] ?? (id >= 0x80 ? `Private object 0x${hex(id)}` : `Object 0x${hex(id)}`);
}

const EXCEPTION_NAMES: Record<number, string> = {
  1: 'Illegal function',
  2: 'Illegal data address',
  3: 'Illegal data value',
  4: 'Server device failure',
  5: 'Acknowledge',
  6: 'Server device busy',
  7: 'Negative acknowledge',
  8: 'Memory parity error',
  10: 'Gateway path unavailable',
  11: 'Gateway target device failed to respond',
};

export function exceptionText(code: number): string {
  return `Exception ${hex(code)}: ${EXCEPTION_NAMES[code] ?? 'unknown'}`;
}

function hex(n: number, width = 2): string {
  return n.toString(16).toUpperCase().padStart(width, '0');
}

/** "0A1BFF" as bytes; null when the text is not pairs of hex digits (blanks between pairs allowed). */
export function bytesOfHex(text: string): number[] | null {
  const compact = text.replace(/[\s,:]/g, '');
  if (compact.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(compact)) return null;
  const out: number[] = [];
  for (let i = 0; i < compact.length; i += 2) out.push(parseInt(compact.slice(i, i + 2), 16));
  return out;
}

/** Bytes spaced for reading: "0A 1B FF". */
export function spacedHex(bytes: readonly number[]): string {
  return bytes.map((b) => hex(b)).join(' ');
}

const word = (b: readonly number[], i: number) => (b[i] << 8) | b[i + 1];

function words(b: readonly number[], from: number, count: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < count; i++) out.push(word(b, from + 2 * i));
  return out;
}

function bits(b: readonly number[], from: number, count: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < count; i++) out.push((b[from + (i >> 3)] >> (i & 7)) & 1);
  return out;
}

function objects(b: readonly number[]): string | null {
  // MEI type 14, code, conformity, more follows, next object, count, then id / length / value.
  if (b.length < 6 || b[0] !== 0x0e) return null;
  const parts: string[] = [];
  let at = 6;
  for (let i = 0; i < b[5]; i++) {
    if (at + 2 > b.length || at + 2 + b[at + 1] > b.length) return null;
    const text = String.fromCharCode(...b.slice(at + 2, at + 2 + b[at + 1]));
    parts.push(`${objectName(b[at])}: ${text}`);
    at += 2 + b[at + 1];
  }
  const more = b[3] === 0xff ? `, more from object ${b[4]}` : '';
  return `conformity 0x${hex(b[2])}${more}; ${parts.join('; ')}`;
}

/**
 * An answer's data (the bytes after the function code) in words, where the function is one this tool
 * knows and the bytes fit it; null otherwise, and the panel shows the bytes.
 */
export function decodeAnswer(functionCode: number, b: readonly number[]): string | null {
  const counted = b.length >= 1 && b.length === 1 + b[0];
  switch (functionCode) {
    case 1:
    case 2:
      return counted ? `bits: ${bits(b, 1, b[0] * 8).join(' ')}` : null;
    case 3:
    case 4:
    case 23:
      return counted && b[0] % 2 === 0 ? `registers: ${words(b, 1, b[0] / 2).join(', ')}` : null;
    case 5:
    case 6:
      return b.length === 4 ? `address ${word(b, 0)} = 0x${hex(word(b, 2), 4)}` : null;
    case 15:
    case 16:
      return b.length === 4 ? `${word(b, 2)} written from address ${word(b, 0)}` : null;
    case 22:
      return b.length === 6 ? `address ${word(b, 0)}, AND 0x${hex(word(b, 2), 4)}, OR 0x${hex(word(b, 4), 4)}` : null;
    case 8:
      return b.length >= 2 ? `sub-function ${word(b, 0)}, data ${spacedHex(b.slice(2)) || '(none)'}` : null;
    case 17: {
      if (!counted || b[0] < 1) return null;
      const run = b.length > 2 ? (b[2] === 0xff ? 'running' : b[2] === 0 ? 'stopped' : `run indicator 0x${hex(b[2])}`) : 'no run indicator';
      return `server id ${b[1]}, ${run}${b.length > 3 ? `, data ${spacedHex(b.slice(3))}` : ''}`;
    }
    case 43:
      return objects(b);
    default:
      return null;
  }
}
