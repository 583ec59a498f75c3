/** How the engine sends a connection's requests; the same four settings on TCP and RTU. */
export interface RequestSettings {
  timeoutMs: number;
  retries: number;
  requestDelayMs: number;
  maxRegisters: number;
}

export const DEFAULT_REQUEST_SETTINGS: RequestSettings = { timeoutMs: 5000, retries: 0, requestDelayMs: 0, maxRegisters: 125 };

// The ranges the engine accepts (it refuses anything else).
const RANGES: Record<keyof RequestSettings, [number, number]> = {
  timeoutMs: [1, 3_600_000],
  retries: [0, 255],
  requestDelayMs: [0, 3_600_000],
  maxRegisters: [1, 125],
};

/**
 * The settings of a stored profile or a form, each a whole number within the engine's range; one that
 * is missing (a profile saved before the setting existed) or not a number takes its default.
 */
export function requestSettingsOf(stored: Partial<Record<keyof RequestSettings, unknown>> | undefined): RequestSettings {
  const out = { ...DEFAULT_REQUEST_SETTINGS };
  for (const key of Object.keys(RANGES) as (keyof RequestSettings)[]) {
    const v = stored?.[key];
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    const [least, most] = RANGES[key];
    out[key] = Math.min(most, Math.max(least, Math.round(v)));
  }
  return out;
}

/** The settings as keys of the `connect` record. */
export function recordKeys(s: RequestSettings) {
  return { timeout_ms: s.timeoutMs, retries: s.retries, request_delay_ms: s.requestDelayMs, max_registers: s.maxRegisters };
}

/** The settings as arguments of `connect_rtu`. */
export function argumentKeys(s: RequestSettings) {
  return { timeoutMs: s.timeoutMs, retries: s.retries, requestDelayMs: s.requestDelayMs, maxRegisters: s.maxRegisters };
}

export const REQUEST_SETTING_FIELDS: { key: keyof RequestSettings; label: string; min: number; step?: number }[] = [
  { key: 'timeoutMs', label: 'Timeout (ms)', min: 100, step: 100 },
  { key: 'retries', label: 'Retries', min: 0 },
  { key: 'requestDelayMs', label: 'Request Delay (ms)', min: 0, step: 10 },
  { key: 'maxRegisters', label: 'Max Registers / Request', min: 1 },
];
