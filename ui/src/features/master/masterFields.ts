/** The master connection's own state: what the last connect, read or write left behind. */
export interface MasterConnFields {
  connected: boolean;
  loading: boolean;
  values: unknown[];
  /** Beside each value of the last poll: why it was not read, or null. */
  readErrors: (string | null)[];
  error: string | null;
  /** Why the last write failed; it stays until the user writes again or dismisses it. */
  writeError: string | null;
  pollCount: number;
  latency: number;
}
