import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice } from '../../store/slice';
import type { ScanResult } from './scanFields';

export interface NetworkScanFields {
  scanSubnet: string;
  scanResults: ScanResult[];
  scanning: boolean;
}

export type NetworkScanSlice = NetworkScanFields & SettersOf<NetworkScanFields>;

export const createNetworkScanSlice: Slice<NetworkScanSlice> = (set) => {
  const fields: NetworkScanFields = { scanSubnet: '', scanResults: [], scanning: false };
  return { ...fields, ...settersFor(fields, set) };
};
