import { describe, expect, test } from 'vitest';
import { blocksToCsv, parseBlockCsv } from './blockCsv';
import { blockFromEntry } from './blockEditing';
import { DEFAULT_BLOCKS } from './readBlock';

describe('block CSV', () => {
  const lf = 'name,address,quantity,type,area\nA,10,2,float32,holding\nB,0,1,uint16,coil';

  test('CRLF lines import the same blocks as LF lines', () => {
    const blocks = parseBlockCsv(lf);
    expect(blocks).toEqual([
      { name: 'A', address: 10, quantity: 2, type: 'float32', area: 'holding' },
      { name: 'B', address: 0, quantity: 1, type: 'uint16', area: 'coil' },
    ]);
    expect(parseBlockCsv(lf.replace(/\n/g, '\r\n') + '\r\n')).toEqual(blocks);
  });

  test('the first line is skipped whatever it holds, and unusable lines are dropped silently', () => {
    expect(parseBlockCsv('name,address,quantity,type,area')).toEqual([]);
    expect(parseBlockCsv('A,1,1,uint16,holding\nB,1,1,uint16,holding')).toHaveLength(1);
    const text = ['h', 'short,1,2', 'q0,1,0,uint16,holding', 'half,1,0.5,uint16,holding', 'q1.5,1,1.5,uint16,holding', 'na,x,1,uint16,holding', 'ok , 7 , 3 , int16 , input ,extra'].join('\n');
    expect(parseBlockCsv(text)).toEqual([{ name: 'ok', address: 7, quantity: 3, type: 'int16', area: 'input' }]);
  });

  test('export writes the header and one unquoted line per block, without a final line feed', () => {
    const text = blocksToCsv(DEFAULT_BLOCKS.slice(0, 2));
    expect(text).toBe('name,address,quantity,type,area\nVoltage,2999,3,float32,holding\nCurrent,3005,3,float32,holding');
    expect(parseBlockCsv(text)).toEqual(DEFAULT_BLOCKS.slice(0, 2));
  });
});

test.each([
  [{ newName: 'X', newAddr: '', newQty: '2' }, { address: 0, quantity: 2 }],
  [{ newName: 'X', newAddr: '12', newQty: '' }, null],
  [{ newName: '', newAddr: '1', newQty: '1' }, null],
  [{ newName: 'X', newAddr: 'abc', newQty: '1' }, null],
  [{ newName: 'X', newAddr: '5', newQty: '0' }, null],
  [{ newName: 'X', newAddr: '5', newQty: '1.5' }, null],
  [{ newName: 'X', newAddr: '5', newQty: '-2' }, null],
  [{ newName: 'X', newAddr: '5', newQty: '2.0' }, { quantity: 2 }],
])('block entry %o gives %o', (entry, expected) => {
  const block = blockFromEntry({ newType: 'uint16', newArea: 'holding', newOrder: '', ...entry });
  if (expected === null) expect(block).toBeNull();
  else expect(block).toMatchObject(expected);
});
