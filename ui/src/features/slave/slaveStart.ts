import type { AppState } from '../../store/types';
import type { CommandArgs, Invoke } from '../../lib/commands';

export const NO_SERIAL_PORT = 'No serial port selected';

type StartName = 'slave_start' | 'slave_start_rtu' | 'slave_start_rtu_virtual';

export type StartCommand = {
  [C in StartName]: {
    cmd: C;
    args: CommandArgs<C>;
    /** The "info" line for a successful start; `result` is the command's answer. */
    startLine: (result: unknown) => string;
    virtual: boolean;
  };
}[StartName];

/** Sends a start command and resolves with its answer: one call per name, since TypeScript cannot pair
 * a union of command names with a union of their arguments. */
export function sendStart(call: Invoke, start: StartCommand): Promise<unknown> {
  switch (start.cmd) {
    case 'slave_start':
      return call(start.cmd, start.args);
    case 'slave_start_rtu':
      return call(start.cmd, start.args);
    case 'slave_start_rtu_virtual':
      return call(start.cmd, start.args);
  }
}

const inRange = (n: number) => Number.isInteger(n) && n >= 1 && n <= 65535;
const unitInRange = (n: number) => Number.isInteger(n) && n >= 1 && n <= 247;

/**
 * Why the panel's settings cannot start a slave of `registerCount` registers, or null when they can.
 * The engine would take port 0 as "any free port", which nobody could then find.
 */
export function settingsProblem(s: AppState, registerCount: number): string | null {
  if (!inRange(registerCount)) return 'register count must be a whole number from 1 to 65535';
  if (s.slaveTransport === 'tcp' && !inRange(s.slavePort)) return 'TCP port must be a whole number from 1 to 65535';
  if ((s.slaveTransport === 'rtu' || !s.slaveAnyUnit) && !unitInRange(s.slaveUnitId)) return 'unit ID must be a whole number from 1 to 247';
  return null;
}

/**
 * The start command for the slave panel's current transport and `registerCount` registers; null
 * when the serial form has no port chosen (nothing may be sent then).
 */
export function startCommand(s: AppState, registerCount: number): StartCommand | null {
  if (s.slaveTransport === 'tcp') {
    return {
      cmd: 'slave_start',
      args: {
        config: { port: s.slavePort, unit_id: s.slaveUnitId, register_count: registerCount, bind_addr: '0.0.0.0' },
        ...(s.slaveAnyUnit ? {} : { unitId: s.slaveUnitId }),
      },
      startLine: () => `Slave TCP server started on port ${s.slavePort} (${registerCount} registers)`,
      virtual: false,
    };
  }
  if (s.slaveRtuVirtualPort) {
    return {
      cmd: 'slave_start_rtu_virtual',
      args: { registerCount, unitId: s.slaveUnitId },
      startLine: (path) => `Virtual RTU slave started at ${String(path)} (${registerCount} registers)`,
      virtual: true,
    };
  }
  if (s.slaveRtuPort === '') return null;
  return {
    cmd: 'slave_start_rtu',
    args: {
      serialConfig: {
        port_name: s.slaveRtuPort,
        baud_rate: s.slaveRtuBaud,
        data_bits: s.slaveRtuDataBits,
        stop_bits: s.slaveRtuStopBits,
        parity: s.slaveRtuParity,
      },
      registerCount,
      unitId: s.slaveUnitId,
    },
    startLine: () => `Slave RTU server started on ${s.slaveRtuPort} @ ${s.slaveRtuBaud} baud (${registerCount} registers)`,
    virtual: false,
  };
}

/** What the store holds once the slave is gone (stopped, or lost in a failed restart). */
export const SLAVE_STOPPED: Partial<AppState> = { simRunning: false, slaveRunning: false, slaveRegs: [], slaveVirtualPortPath: '', slaveClients: 0, slaveUnit: null };
