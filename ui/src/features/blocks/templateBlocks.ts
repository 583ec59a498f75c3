import type { SimDeviceProfile } from '../../store/types';
import { quantitySize, quantityType } from '../templates/deviceProfile';
import type { ReadBlock } from './readBlock';

/**
 * One read block per quantity of a device template, each with the type the device holds it in
 * (an energy counter as uint64) and the template's big-endian word order, whatever the connection's.
 */
export function templateBlocks(template: SimDeviceProfile): ReadBlock[] {
  let address = template.baseAddress;
  return template.registers.map((q) => {
    const block: ReadBlock = { name: q.name, address, quantity: 1, type: quantityType(q), area: 'holding', endianness: 'big' };
    address += quantitySize(q);
    return block;
  });
}
