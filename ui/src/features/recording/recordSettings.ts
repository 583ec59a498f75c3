import type { CommandArgs } from '../../lib/commands';
import { buildTags, type ReadBlock } from '../blocks/readBlock';
import type { RecordFormat } from './recordingStatus';

export type Rotation = 'none' | 'hourly' | 'daily' | 'size';

/** What the Record dialog asks for. */
export interface RecordSettings {
  format: RecordFormat;
  everyMs: number;
  rotation: Rotation;
  /** With size rotation: a new file once one holds this many megabytes. */
  sizeMb: number;
  /** Files kept; 0 keeps them all. */
  keep: number;
  /** The file names' stem; empty: the engine names them after the connection. */
  name: string;
}

/** The engine takes no shorter interval than this. */
export const MIN_RECORD_MS = 10;

export function defaultRecordSettings(pollIntervalMs: number, name: string): RecordSettings {
  return { format: 'csv', everyMs: pollIntervalMs > 0 ? pollIntervalMs : 1000, rotation: 'none', sizeMb: 10, keep: 0, name };
}

/** Why the settings cannot start a recording, or null when they can. */
export function settingsProblem(s: RecordSettings): string | null {
  if (!Number.isInteger(s.everyMs) || s.everyMs < MIN_RECORD_MS) return `The interval must be a whole number of at least ${MIN_RECORD_MS} ms`;
  if (s.rotation === 'size' && !(Number.isInteger(s.sizeMb) && s.sizeMb >= 1)) return 'The file size must be a whole number of at least 1 MB';
  if (!Number.isInteger(s.keep) || s.keep < 0) return 'The number of files kept must be a whole number (0 keeps all)';
  return null;
}

function rotateOf(s: RecordSettings): string | undefined {
  switch (s.rotation) {
    case 'hourly':
      return '1h';
    case 'daily':
      return '1d';
    case 'size':
      return `${s.sizeMb}MB`;
    default:
      return undefined;
  }
}

/**
 * The `record_start` arguments: every tag the values table polls, a column per tag with its block's
 * unit, and the dialog's choices (left out where the engine's default is meant).
 */
export function recordStartArgs(blocks: readonly ReadBlock[], s: RecordSettings): CommandArgs<'record_start'> {
  const tags = buildTags(blocks);
  const units = blocks.flatMap((b) => Array.from({ length: b.quantity }, () => b.unit ?? ''));
  const rotate = rotateOf(s);
  const name = s.name.trim();
  return {
    tags,
    columns: tags.map((t, i) => ({ name: t.name, unit: units[i] })),
    everyMs: s.everyMs,
    format: s.format,
    ...(rotate ? { rotate } : {}),
    ...(s.keep > 0 ? { keep: s.keep } : {}),
    ...(name ? { name } : {}),
  };
}
