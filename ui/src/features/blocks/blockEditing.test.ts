import { describe, expect, test } from 'vitest';
import { makeTestStore } from '../../store/testStore';
import type { DeviceStore } from '../devices/deviceStore';
import { moveBlock, saveBlockEdit, startBlockEdit } from './blockEditing';
import { parseBlockCsv } from './blockCsv';
import { buildCurrentProfile } from '../connection/profiles';

const names = (store: DeviceStore) => store.getState().blocks.map((b) => b.name);

describe('the block being edited', () => {
  // The default blocks: Voltage, Current, Power, Power Quality, Temperature, Energy; Power is edited.
  test.each<[string, (store: DeviceStore) => void, number | null]>([
    ['a block before it is deleted', (st) => st.setBlocks((b) => b.filter((_, i) => i !== 0)), 1],
    ['a block after it is deleted', (st) => st.setBlocks((b) => b.slice(0, 5)), 2],
    ['it moves up', (st) => st.setBlocks((b) => moveBlock(b, 2, -1)), 1],
    ['its neighbour moves up past it', (st) => st.setBlocks((b) => moveBlock(b, 3, -1)), 3],
    ['other blocks swap', (st) => st.setBlocks((b) => moveBlock(b, 0, 1)), 2],
    ['it is deleted', (st) => st.setBlocks((b) => b.filter((_, i) => i !== 2)), null],
    ['a CSV import replaces the list', (st) => st.setBlocks(parseBlockCsv('name,address,quantity,type,area\nA,1,1,uint16,holding').blocks!), null],
    ['a profile with fewer blocks is loaded', (st) => st.app.getState().loadProfile(st.id, 'one'), null],
  ])('stays with its block when %s', (_, change, expected) => {
    const { store: app, device: store } = makeTestStore();
    app.getState().setConnProfiles([{ ...buildCurrentProfile(store.getState()), name: 'one', blocks: [{ name: 'A', address: 0, quantity: 1, type: 'uint16', area: 'holding' }] }]);
    startBlockEdit(store, 2);
    change(store);
    const s = store.getState();
    expect(s.editingBlock).toBe(expected);
    if (expected === null) expect(s).toMatchObject({ newName: '', newAddr: '', newQty: '' });
    else expect(s.blocks[expected].name).toBe('Power');
  });

  test('"Save" after another block was deleted overwrites the block being edited, not its new neighbour', () => {
    const { device: store } = makeTestStore();
    startBlockEdit(store, 2);
    store.setNewName('Power total');
    store.setBlocks((b) => b.slice(1));
    saveBlockEdit(store);
    expect(names(store)).toEqual(['Current', 'Power total', 'Power Quality', 'Temperature', 'Energy']);
    expect(store.getState()).toMatchObject({ editingBlock: null, newName: '', newAddr: '', newQty: '' });
  });
});
