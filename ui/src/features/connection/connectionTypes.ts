import type { ReadBlock } from '../blocks/readBlock';
import type { DisplayFormat } from '../values/formatValue';
import type { RequestSettings } from './requestSettings';

export type Transport = 'tcp' | 'rtu';
export type Parity = 'none' | 'even' | 'odd';
export type Endianness = 'big' | 'little' | 'swapped';

export interface TcpFormValues extends RequestSettings {
  host: string;
  port: number;
  unitId: number;
  pollInterval: number;
}

/** A saved connection. Profiles saved before the request settings existed lack them: they load with defaults. */
export interface ConnectionProfile {
  name: string;
  transport: Transport;
  tcp: TcpFormValues;
  rtu: { port: string; baudRate: number; dataBits: number; stopBits: number; parity: Parity; unitId: number } & RequestSettings;
  blocks: ReadBlock[];
  /** How values are decoded and shown; absent in profiles stored before it was saved. */
  view?: ProfileView;
}

export interface ProfileView {
  endianness: Endianness;
  displayFormat: DisplayFormat;
  useOneBased: boolean;
}

export interface ConnectionFormFields {
  transport: Transport;
  tcpFormValues: TcpFormValues;
  formKey: number;
  rtuPort: string;
  rtuPortManual: boolean;
  rtuBaud: number;
  rtuDataBits: number;
  rtuStopBits: number;
  rtuParity: Parity;
  rtuUnitId: number;
  rtuTimeout: number;
  rtuRetries: number;
  rtuRequestDelay: number;
  rtuMaxRegisters: number;
  rtuPollInterval: number;
  endianness: Endianness;
}

/** Which saved profile a device's settings come from, and whether they still match it. */
export interface DeviceProfileFields {
  activeConnProfile: string | null;
  profileDirty: boolean;
}
