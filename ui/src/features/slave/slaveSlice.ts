import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice } from '../../store/slice';
import type { Parity, Transport } from '../connection/connectionTypes';

export interface SlaveFields {
  slaveRunning: boolean;
  slavePort: number;
  slaveRegCount: number;
  slaveUnitId: number;
  /** TCP only: answer every unit id; a serial slave always answers as `slaveUnitId`. */
  slaveAnyUnit: boolean;
  slavePollMs: number;
  slaveRegs: number[];
  slaveTransport: Transport;
  slaveRtuPort: string;
  slaveRtuBaud: number;
  slaveRtuDataBits: number;
  slaveRtuStopBits: number;
  slaveRtuParity: Parity;
  slaveRtuVirtualPort: boolean;
  slaveVirtualPortPath: string;
  slavePage: number;
  /** Requests the slave answered or refused since it started, as its log reported them. */
  slaveRequests: number;
  /** Masters connected to the TCP slave, as the engine counts them. */
  slaveClients: number;
  /** The unit behind the slave's port whose tables, identification and faults the workspace shows; null: the slave's own. */
  slaveUnit: number | null;
}

export type SlaveSlice = SlaveFields & SettersOf<SlaveFields>;

export const createSlaveSlice: Slice<SlaveSlice> = (set) => {
  const fields: SlaveFields = {
    slaveRunning: false,
    slavePort: 5020,
    slaveRegCount: 100,
    slaveUnitId: 1,
    slaveAnyUnit: true,
    slavePollMs: 500,
    slaveRegs: [],
    slaveTransport: 'tcp',
    slaveRtuPort: '',
    slaveRtuBaud: 9600,
    slaveRtuDataBits: 8,
    slaveRtuStopBits: 1,
    slaveRtuParity: 'none',
    slaveRtuVirtualPort: false,
    slaveVirtualPortPath: '',
    slavePage: 0,
    slaveRequests: 0,
    slaveClients: 0,
    slaveUnit: null,
  };
  return { ...fields, ...settersFor(fields, set) };
};
