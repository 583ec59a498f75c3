import { describe, expect, test } from 'vitest';
import { blocksToCsv, parseBlockCsv } from './blockCsv';
import { blockFromEntry } from './blockEditing';
import { DEFAULT_BLOCKS } from './readBlock';

describe('block CSV', () => {
  const lf = 'name,address,quantity,type,area\nA,10,2,float32,holding\nB,0,1,uint16,coil';

  test('CRLF lines import the same blocks as LF lines', () => {
    const { blocks } = parseBlockCsv(lf);
    expect(blocks).toEqual([
      { name: 'A', address: 10, quantity: 2, type: 'float32', area: 'holding' },
      { name: 'B', address: 0, quantity: 1, type: 'uint16', area: 'coil' },
    ]);
    expect(parseBlockCsv(lf.replace(/\n/g, '\r\n') + '\r\n').blocks).toEqual(blocks);
  });

  test('a file with any unreadable line is refused whole, naming each line and why', () => {
    const text = [
      'name,address,quantity,type,area',
      'ok,7,3,int16,input',
      'short,1,2',
      'neg,-1,1,uint16,holding',
      'frac,1.5,1,uint16,holding',
      'far,65536,1,uint16,holding',
      'q0,1,0,uint16,holding',
      'typo,1,1,uint16,holdng',
      'what,1,1,int12,holding',
      'end,65535,1,float32,holding',
    ].join('\n');
    expect(parseBlockCsv(text)).toEqual({
      blocks: null,
      problems: [
        'Line 3: 3 columns, expected 5',
        'Line 4: start -1 is not a whole number from 0 to 65535',
        'Line 5: start 1.5 is not a whole number from 0 to 65535',
        'Line 6: start 65536 is past 65535',
        'Line 7: quantity 0 is not a whole number of at least 1',
        'Line 8: unknown area "holdng" (holding, input, coil, discrete)',
        expect.stringMatching(/^Line 9: unknown type "int12" \(uint16, int16, /),
        'Line 10: the block ends at 65536, past 65535',
      ],
    });
  });

  test.each([
    ['A,1,1,uint16,holding', 'Line 1: the header must be "name,address,quantity,type,area"'],
    ['name;address;quantity;type;area\nA;1;1;uint16;holding', 'Line 1: columns are separated by ";"; the importer reads commas'],
    ['name\taddress\tquantity\ttype\tarea', 'Line 1: columns are separated by tabs; the importer reads commas'],
    ['name,address,quantity,type,area\n', 'The file has no blocks'],
    ['', 'The file is empty'],
  ])('%j is refused: %s', (text, problem) => {
    expect(parseBlockCsv(text)).toEqual({ blocks: null, problems: [problem] });
  });

  test('export writes the header and one unquoted line per block, without a final line feed', () => {
    const text = blocksToCsv(DEFAULT_BLOCKS.slice(0, 2));
    expect(text).toBe('name,address,quantity,type,area\nVoltage,2999,3,float32,holding\nCurrent,3005,3,float32,holding');
    expect(parseBlockCsv(text).blocks).toEqual(DEFAULT_BLOCKS.slice(0, 2));
  });
});

test.each<[Record<string, string>, boolean, Record<string, unknown> | string]>([
  [{ newName: 'X', newAddr: '', newQty: '2' }, false, { address: 0, quantity: 2 }],
  [{ newName: 'X', newAddr: '12', newQty: '' }, false, 'Enter a quantity'],
  [{ newName: '', newAddr: '1', newQty: '1' }, false, 'Enter a block name'],
  [{ newName: 'X', newAddr: 'abc', newQty: '1' }, false, 'Start "abc" is not a number'],
  [{ newName: 'X', newAddr: '5', newQty: '0' }, false, 'Quantity 0 is not a whole number of at least 1'],
  [{ newName: 'X', newAddr: '5', newQty: '1.5' }, false, 'Quantity 1.5 is not a whole number of at least 1'],
  [{ newName: 'X', newAddr: '-2', newQty: '1' }, false, 'Start -2 is not a whole number from 0 to 65535'],
  [{ newName: 'X', newAddr: '5', newQty: '2.0' }, false, { address: 5, quantity: 2 }],
  [{ newName: 'X', newAddr: '40001', newQty: '1' }, true, { address: 0 }],
  [{ newName: 'X', newAddr: '400001', newQty: '1' }, true, { address: 0 }],
  [{ newName: 'X', newAddr: '40010', newQty: '1', newArea: 'input' }, true, { address: 40009 }],
  [{ newName: 'X', newAddr: '30001', newQty: '1', newArea: 'input' }, true, { address: 0 }],
  [{ newName: 'X', newAddr: '1', newQty: '1', newArea: 'coil' }, true, { address: 0 }],
  [{ newName: 'X', newAddr: '', newQty: '1' }, true, { address: 0 }],
  [{ newName: 'X', newAddr: '0', newQty: '1' }, true, 'Start -1 is not a whole number from 0 to 65535'],
])('block entry %o (1-based %s) gives %o', (entry, oneBased, expected) => {
  const { block, problem } = blockFromEntry({ newType: 'uint16', newArea: 'holding', newName: '', newAddr: '', newQty: '', newOrder: '', ...entry }, oneBased);
  if (typeof expected === 'string') expect(problem).toBe(expected);
  else expect(block).toMatchObject(expected);
});
