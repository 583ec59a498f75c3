import type { DeviceStore } from '../devices/deviceStore';
import type { MasterConnection } from '../master/masterConnection';
import type { EditingTag } from '../blocks/blockFields';
import { buildTags } from '../blocks/readBlock';
import { writeTarget } from './writeValue';

/**
 * Writes `value` (typed by the user as `shown`) to `tag` and, when the device took it, reads the
 * blocks back so the table shows what the device now holds. Returns why the write failed, or null.
 */
export async function writeAndReadBack(store: DeviceStore, master: MasterConnection, tag: EditingTag, shown: string, value: number | string): Promise<string | null> {
  store.log('tx', `Write ${shown} (${tag.type === 'string' ? 'uint16' : tag.type}) to ${tag.name}`);
  const failure = await master.writeTag(writeTarget(tag), value);
  if (failure !== null) {
    store.log('error', `Write to ${tag.name} failed: ${failure}`);
    return failure;
  }
  await master.readTags(buildTags(store.getState().blocks));
  return null;
}
