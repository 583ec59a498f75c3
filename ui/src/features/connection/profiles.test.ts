import { describe, expect, test } from 'vitest';
import { deviceView, makeTestStore } from '../../store/testStore';
import { buildCurrentProfile, canSaveProfileName, profileMatches, readStoredProfiles } from './profiles';

describe('profiles', () => {
  test('request settings are saved with a profile, and a profile saved before them loads with the defaults', () => {
    const t = makeTestStore();
    const s = deviceView(t);
    const { storage } = t;
    s().setTcpFormValues((v) => ({ ...v, timeoutMs: 800, retries: 2, requestDelayMs: 30, maxRegisters: 64 }));
    s().setRtuMaxRegisters(16);
    s().saveProfileAs('Slow');
    const saved = JSON.parse(storage['brimlet-conn-profiles'])[0];
    expect(saved.tcp).toMatchObject({ timeoutMs: 800, retries: 2, requestDelayMs: 30, maxRegisters: 64 });
    expect(saved.rtu).toMatchObject({ timeoutMs: 5000, retries: 0, requestDelayMs: 0, maxRegisters: 16 });

    const old = {
      name: 'Old',
      transport: 'rtu',
      tcp: { host: '10.0.0.9', port: 502, unitId: 3, pollInterval: 500 },
      rtu: { port: '/dev/ttyUSB1', baudRate: 19200, dataBits: 8, stopBits: 1, parity: 'even', unitId: 4 },
      blocks: [],
    };
    const loaded = deviceView(makeTestStore({ 'brimlet-conn-profiles': JSON.stringify([old]) }));
    expect(loaded().connProfiles.map((p) => p.name)).toEqual(['Old']);
    loaded().loadProfile('Old');
    expect(loaded().tcpFormValues).toEqual({ ...old.tcp, timeoutMs: 5000, retries: 0, requestDelayMs: 0, maxRegisters: 125 });
    expect(loaded()).toMatchObject({ rtuTimeout: 5000, rtuRetries: 0, rtuRequestDelay: 0, rtuMaxRegisters: 125, rtuBaud: 19200 });
    expect(loaded().profileDirty).toBe(false);
  });

  test('profiles match on transport, settings and blocks, whatever order their keys were stored in', () => {
    const { device: store } = makeTestStore();
    const a = { ...buildCurrentProfile(store.getState()), name: 'a' };
    const reordered = JSON.parse(
      JSON.stringify({ blocks: a.blocks, rtu: { unitId: 1, parity: 'none', stopBits: 1, dataBits: 8, baudRate: 9600, port: '' }, tcp: { pollInterval: 1000, unitId: 1, port: 502, host: '127.0.0.1' }, transport: 'tcp', name: 'b' }),
    );
    expect(profileMatches(a, reordered)).toBe(true);
    expect(profileMatches(a, { ...a, transport: 'rtu' })).toBe(false);
    expect(profileMatches(a, { ...a, blocks: a.blocks.slice(1) })).toBe(false);
  });

  test('the modified flag follows the settings a profile holds, and only those', () => {
    const t = makeTestStore();
    const s = deviceView(t);
    const { storage } = t;
    s().setTcpFormValues((v) => ({ ...v, host: '10.0.0.5' }));
    s().saveProfileAs('  Plant  ');
    expect(s().activeConnProfile).toBe('Plant');
    expect(JSON.parse(storage['brimlet-conn-profiles'])[0].tcp.host).toBe('10.0.0.5');

    s().setRtuPollInterval(50);
    expect(s().profileDirty).toBe(false);
    for (const change of [() => s().setRtuTimeout(900), () => s().setEndianness('swapped'), () => s().setDisplayFormat('hex'), () => s().setUseOneBased(true)]) {
      change();
      expect(s().profileDirty).toBe(true);
      s().loadProfile('Plant');
      expect(s().profileDirty).toBe(false);
    }
    expect(s()).toMatchObject({ rtuTimeout: 5000, endianness: 'big', displayFormat: 'dec', useOneBased: false });

    s().setTcpFormValues((v) => ({ ...v, host: '10.0.0.6' }));
    expect(s().profileDirty).toBe(true);
    s().setTcpFormValues((v) => ({ ...v, host: '10.0.0.5' }));
    expect(s().profileDirty).toBe(false);

    s().setBlocks((b) => b.slice(1));
    expect(s().profileDirty).toBe(true);
    s().loadProfile('Plant');
    expect(s().profileDirty).toBe(false);
    expect(s().blocks).toHaveLength(6);
  });

  test('a profile stored without view settings loads unchanged, leaves them as they are and is not modified', () => {
    const t = makeTestStore();
    const s = deviceView(t);
    s().saveProfileAs('New');
    const old = { ...s().connProfiles[0], name: 'Old' };
    delete old.view;
    const stored = JSON.stringify([old]);
    const second = deviceView(makeTestStore({ 'brimlet-conn-profiles': stored }));
    second().setDisplayFormat('hex');
    second().setEndianness('swapped');
    second().loadProfile('Old');
    expect(second()).toMatchObject({ activeConnProfile: 'Old', profileDirty: false, displayFormat: 'hex', endianness: 'swapped' });
    second().setUseOneBased(true);
    expect(second().profileDirty).toBe(false);
  });

  test('deleting a profile asks first, and a no keeps it', () => {
    let answer = false;
    const questions: string[] = [];
    const { store: app, device: store } = makeTestStore({}, { confirm: (q) => (questions.push(q), answer) });
    app.getState().saveProfileAs(store.id, 'Plant');
    app.getState().deleteProfile('Plant');
    expect(app.getState().connProfiles).toHaveLength(1);
    answer = true;
    app.getState().deleteProfile('Plant');
    expect(app.getState().connProfiles).toHaveLength(0);
    expect(questions).toEqual(['Delete the profile "Plant"?', 'Delete the profile "Plant"?']);
  });

  test('saving changes moves the profile to the end; deleting the attached one detaches', () => {
    const t = makeTestStore();
    const s = deviceView(t);
    const { storage } = t;
    s().saveProfileAs('A');
    s().setActiveConnProfile(null);
    s().saveProfileAs('B');
    s().loadProfile('A');
    s().setRtuUnitId(9);
    expect(s().profileDirty).toBe(true);
    s().saveProfileChanges();
    expect(s().connProfiles.map((p) => p.name)).toEqual(['B', 'A']);
    expect(s().connProfiles[1].rtu.unitId).toBe(9);

    s().deleteProfile('A');
    expect(s().activeConnProfile).toBeNull();
    expect(JSON.parse(storage['brimlet-conn-profiles']).map((p: { name: string }) => p.name)).toEqual(['B']);
  });

  test('loading a profile replaces settings and rebuilds the form; detaching keeps every setting', () => {
    const t = makeTestStore();
    const s = deviceView(t);
    s().setTransport('rtu');
    s().setRtuPort('/dev/ttyUSB0');
    s().saveProfileAs('Serial');
    s().setTransport('tcp');
    s().setRtuPort('');
    const key = s().formKey;
    s().loadProfile('Serial');
    expect(s()).toMatchObject({ transport: 'rtu', rtuPort: '/dev/ttyUSB0', formKey: key + 1 });
    s().setActiveConnProfile(null);
    expect(s()).toMatchObject({ transport: 'rtu', rtuPort: '/dev/ttyUSB0', profileDirty: false });
  });

  test('unreadable stored profiles are skipped and the others kept', () => {
    const good = (name: string) => ({ ...buildCurrentProfile(makeTestStore().device.getState()), name });
    const stored = [
      null,
      7,
      good('A'),
      { name: 'no settings', transport: 'tcp' },
      { ...good('bad transport'), transport: 'udp' },
      { ...good('bad port'), tcp: { ...good('x').tcp, port: '502' } },
      { ...good('bad parity'), rtu: { ...good('x').rtu, parity: 'mark' } },
      { ...good('half a block'), blocks: [{ name: 'B', address: 0, quantity: 1.5, type: 'uint16', area: 'holding' }] },
      { ...good('null block'), blocks: [null] },
      good(''),
      { ...good('A'), transport: 'rtu' },
      good('C'),
    ];
    const { store: app, device: store } = makeTestStore({ 'brimlet-conn-profiles': JSON.stringify(stored) });
    expect(app.getState().connProfiles.map((p) => [p.name, p.transport])).toEqual([
      ['A', 'tcp'],
      ['C', 'tcp'],
    ]);
    app.getState().loadProfile(store.id, 'C');
    expect(store.getState().activeConnProfile).toBe('C');
    expect(readStoredProfiles('{"name":"A"}')).toEqual([]);
    expect(readStoredProfiles('[')).toEqual([]);
  });

  test('the save control refuses empty and taken names', () => {
    const taken = [{ name: 'A' }] as never[];
    expect(canSaveProfileName('  ', taken)).toBe(false);
    expect(canSaveProfileName(' A ', taken)).toBe(false);
    expect(canSaveProfileName('B', taken)).toBe(true);
  });
});
