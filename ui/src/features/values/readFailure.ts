import { blockOffsets, type ReadErrors } from './rows';
import type { ReadBlock } from '../blocks/readBlock';

/** A tag the engine could not read, said briefly (a block tab) and in full (its rows, a tooltip). */
export interface ReadFailure {
  short: string;
  full: string;
}

// The engine names an exception reply; people also look for its code (Modbus application protocol,
// section 7: MODBUS Exception Codes).
const EXCEPTIONS: Record<string, { code: number; meaning: string }> = {
  IllegalFunction: { code: 0x01, meaning: 'the device does not offer this function' },
  IllegalDataAddress: { code: 0x02, meaning: 'the device has no such address' },
  IllegalDataValue: { code: 0x03, meaning: 'the device refused the request' },
  ServerDeviceFailure: { code: 0x04, meaning: 'the device failed' },
  Acknowledge: { code: 0x05, meaning: 'the device is still working on it' },
  ServerDeviceBusy: { code: 0x06, meaning: 'the device is busy' },
  MemoryParityError: { code: 0x08, meaning: 'the device found a memory parity error' },
  GatewayPathUnavailable: { code: 0x0a, meaning: 'the gateway has no path to the device' },
  GatewayTargetDevice: { code: 0x0b, meaning: 'the device behind the gateway did not respond' },
};

const hexCode = (code: number) => '0x' + code.toString(16).toUpperCase().padStart(2, '0');

/** How a reason the engine gave for a tag ("Timeout: ...", "Exception: IllegalDataAddress", ...) is shown. */
export function readFailure(reason: string): ReadFailure {
  const colon = reason.indexOf(':');
  const kind = colon < 0 ? reason : reason.slice(0, colon);
  const rest = colon < 0 ? '' : reason.slice(colon + 1).trim();
  if (kind === 'Exception') {
    const custom = /^Custom\((\d+)\)$/.exec(rest);
    const known = EXCEPTIONS[rest];
    const code = known?.code ?? (custom ? Number(custom[1]) : null);
    if (code === null) return { short: 'Exception', full: reason };
    const gateway = code === 0x0a || code === 0x0b;
    const name = known ? ` ${rest}` : '';
    return {
      short: `${gateway ? 'Gateway' : 'Exception'} ${hexCode(code)}`,
      full: `Exception ${hexCode(code)}${name}${known ? `: ${known.meaning}` : ''}`,
    };
  }
  if (kind === 'Timeout') return { short: 'Timeout', full: rest ? `Timeout: ${rest}` : 'Timeout' };
  if (kind === 'Connection lost') return { short: 'Connection lost', full: reason };
  if (colon > 0 && colon <= 24) return { short: kind, full: reason };
  return { short: 'Not read', full: reason };
}

/** Per block: why its tags were not read (the first reason among them), or null when all were. */
export function blockFailures(blocks: readonly ReadBlock[], errors: ReadErrors): (ReadFailure | null)[] {
  const offsets = blockOffsets(blocks);
  return blocks.map((b, i) => {
    for (let k = offsets[i]; k < offsets[i] + b.quantity; k++) {
      const e = errors[k];
      if (typeof e === 'string') return readFailure(e);
    }
    return null;
  });
}
