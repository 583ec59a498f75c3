import fs from 'node:fs';
import path from 'node:path';
import { artifactsDir, CHROMIUM, engineBin } from './harness.mjs';

/** Why the end-to-end suite cannot run here, or null when it can. */
export function skipReason(): string | null {
  if (!engineBin()) return 'BRIMLET_BIN is not set: skipping end-to-end tests (point it at a built brimlet)';
  if (!fs.existsSync(engineBin())) return `BRIMLET_BIN=${engineBin()} does not exist: skipping end-to-end tests`;
  if (!fs.existsSync(CHROMIUM)) return `${CHROMIUM} is missing: skipping end-to-end tests (apt-get install chromium)`;
  return null;
}

export function announceSkip(): boolean {
  const reason = skipReason();
  if (reason) console.warn(reason);
  return reason !== null;
}

export function artifact(name: string): string {
  fs.mkdirSync(artifactsDir, { recursive: true });
  return path.join(artifactsDir, name);
}

/** For suites that need what the stand-in engine (dev/fake-engine.mjs) does not do: simulation, scans, RTU. */
export function announceSkipWithoutRealEngine(): boolean {
  if (announceSkip()) return true;
  if (path.basename(engineBin()) !== 'fake-engine.mjs') return false;
  console.warn('the stand-in engine has no simulation, scans or serial lines: skipping this suite');
  return true;
}
