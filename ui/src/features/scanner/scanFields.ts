export interface BusScanResult {
  unit_id: number;
  value: number;
}

export interface ScanResult {
  ip: string;
  port_open: boolean;
  hostname?: string;
}

export interface BusScanFields {
  busScanning: boolean;
  busScanResults: BusScanResult[];
  showBusScanner: boolean;
  busScanAddr: number;
  busScanArea: 'holding' | 'input' | 'coil' | 'discrete';
  busScanStart: number;
  busScanEnd: number;
  autoDetecting: boolean;
}
