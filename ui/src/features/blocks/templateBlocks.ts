import type { DeviceStore } from '../devices/deviceStore';
import type { Invoke } from '../master/masterConnection';
import type { SimDeviceProfile } from '../templates/templateTypes';
import { errorText } from '../../lib/wire';
import { blockProblem, type ReadBlock } from './readBlock';

/**
 * The read blocks of a device template, one per quantity, as the engine lays the template out: the
 * template format has one reader, and it is the engine's. Null, with the reason logged, when the
 * engine refuses the template or answers with something that is not a list of readable blocks.
 */
export async function templateBlocks(store: DeviceStore, call: Invoke, template: SimDeviceProfile): Promise<ReadBlock[] | null> {
  const refuse = (why: string) => {
    store.setBlockProblem(`Template not loaded: ${why}`);
    store.log('error', `Template blocks not loaded: ${why}`);
    return null;
  };
  let answer: unknown;
  try {
    answer = await call('template_read_blocks', { profile: template });
  } catch (e) {
    return refuse(errorText(e));
  }
  if (!Array.isArray(answer)) return refuse('the engine did not answer with blocks');
  const blocks = answer as ReadBlock[];
  for (const b of blocks) {
    const problem = blockProblem(b);
    if (problem !== null) return refuse(`${b.name}: ${problem}`);
  }
  return blocks;
}

/** Replaces the read blocks with those of `template`, after asking when blocks would be lost. */
export async function loadTemplateBlocks(
  store: DeviceStore,
  call: Invoke,
  template: SimDeviceProfile,
  confirm: (question: string) => boolean = (q) => window.confirm(q),
): Promise<void> {
  const blocks = await templateBlocks(store, call, template);
  if (blocks === null) return;
  const s = store.getState();
  if (s.blocks.length > 0 && !confirm(`Replace the ${s.blocks.length} blocks with the ${blocks.length} of ${template.manufacturer} ${template.model}?`)) return;
  store.setBlockProblem(null);
  store.setBlocks(blocks);
  store.log('info', `Loaded ${blocks.length} blocks from template ${template.manufacturer} ${template.model}`);
}
