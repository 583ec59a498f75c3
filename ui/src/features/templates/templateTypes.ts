export interface SimRegisterDef {
  name: string;
  unit: string;
  description: string;
  initial: number;
  min: number;
  max: number;
  drift: number;
  isCounter: boolean;
  counterRate: number;
  /** Where and how the quantity is served; the engine fills in what is absent (templates/README.md). */
  area?: 'holding' | 'input' | 'coil' | 'discrete';
  address?: number;
  type?: string;
  scale?: number;
  wordOrder?: string;
}

/** A device profile: the simulator's input and the interface's device template, key for key. */
export interface SimDeviceProfile {
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  baseAddress: number;
  registers: SimRegisterDef[];
  /** Read Device Identification objects by name, and "extended": {id 128-255: text}. */
  identification?: Record<string, string | Record<string, string>>;
  /** Hex bytes of the answer to Report Server ID. */
  serverId?: string;
}
