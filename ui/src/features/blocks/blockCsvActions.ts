import type { DeviceStore } from '../devices/deviceStore';
import { downloadText } from '../../lib/download';
import { blocksToCsv, parseBlockCsv } from './blockCsv';

/**
 * Replaces the device's blocks by those of a CSV file's `text`, once `confirm` agrees to lose the
 * blocks there are; a file that is not a block list changes nothing and says why.
 */
export function importBlocksCsv(store: DeviceStore, text: string, confirm: (question: string) => boolean): void {
  const parsed = parseBlockCsv(text);
  const s = store.getState();
  if (parsed.blocks === null) {
    store.setBlockProblem(`CSV not imported:\n${parsed.problems.join('\n')}`);
    store.log('error', `CSV not imported: ${parsed.problems.join('; ')}`);
    return;
  }
  if (s.blocks.length > 0 && !confirm(`Replace the ${s.blocks.length} blocks with the ${parsed.blocks.length} from the file?`)) return;
  store.setBlockProblem(null);
  store.setBlocks(parsed.blocks);
  store.log('info', `Imported ${parsed.blocks.length} blocks from CSV`);
}

/** Saves the device's blocks as a CSV file in the downloads. */
export function exportBlocksCsv(store: DeviceStore): void {
  const s = store.getState();
  downloadText('modbus-blocks.csv', blocksToCsv(s.blocks));
  store.log('info', `Exported ${s.blocks.length} blocks to CSV`);
}
