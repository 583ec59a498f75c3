import net from 'node:net';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, float32Words, freePort, openApp, startEngine, startScriptedDevice, startSlave, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip, artifact } from './env';

// The page never writes a value the user did not type, never shows one the device does not hold,
// and always shows the engine's real state: against the engine's slave, a device that never answers,
// a reload and an engine that goes away and comes back.
describe.skipIf(announceSkip())('values and states the page shows are true', () => {
  const dataDir = tempDir('brimlet-e2e-truth-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;
  let slavePort: number;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    slavePort = await startSlave(engine, 4000);
    const words = float32Words(230.5);
    for (let i = 0; i < words.length; i++) await api(engine, 'slave_write_register', { address: 2999 + i, value: words[i] });
    browser = await openApp(engine);
    page = browser.page;
    page.on('dialog', (d) => void d.accept());
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const row = (name: string) => page.locator('.vt-row', { hasText: name });
  const cell = (name: string, i: number) => row(name).locator('.vt-cell').nth(i);
  const statusBar = () => page.locator('.status-bar');
  const registers = (start: number, count: number) => api(engine, 'slave_read_registers', { start, count });

  const addBlock = async (name: string, start: number, qty: number, type: string, area = 'holding') => {
    await page.getByLabel('Block name').fill(name);
    await page.getByLabel('Start').fill(String(start));
    await page.getByLabel('Qty').fill(String(qty));
    await page.getByLabel('Data type').selectOption(type);
    await page.getByLabel('Area').selectOption(area);
    await page.getByRole('button', { name: '+ Add Block' }).click();
  };

  const connect = async (port: number) => {
    await page.getByLabel('Port', { exact: true }).fill(String(port));
    await page.getByLabel('Poll Interval (ms)').fill('200');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
  };

  test('a float32 shows its register words in hex, in the column and in hex display', async () => {
    await connect(slavePort);
    await expect.poll(() => cell('Voltage_2999', 4).textContent(), { timeout: 5000 }).toBe('230.5');
    expect(await cell('Voltage_2999', 2).textContent()).toBe('0x43668000');
    await page.getByRole('button', { name: 'hex', exact: true }).click();
    await expect.poll(() => cell('Voltage_2999', 4).textContent()).toBe('0x43668000');
    await page.getByRole('button', { name: 'dec', exact: true }).click();
  });

  test('blocks added while polling are read at the next poll, and the dialog refuses what their type cannot hold', async () => {
    // Registers 100.. hold 7, 0 0 (int32 at 101), 0 (int16 at 103) before any write.
    await api(engine, 'slave_write_register', { address: 100, value: 7 });
    await addBlock('U', 100, 1, 'uint16');
    await addBlock('I', 101, 1, 'int32');
    await addBlock('S', 103, 1, 'int16');
    const tab = (name: string) => page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: new RegExp(`^${name}\\d`) }).click();
    await tab('U');
    await expect.poll(() => cell('U_100', 4).textContent(), { timeout: 5000 }).toBe('7');

    const dialog = page.getByRole('dialog', { name: 'Write value' });
    const refused: [string, string, string][] = [
      ['U_100', '-1', '-1 is out of range for uint16 (0 to 65535)'],
      ['U_100', '70000', '70000 is out of range for uint16 (0 to 65535)'],
      ['U_100', '1.5', '1.5 is not a whole number; uint16 holds whole numbers only'],
      ['U_100', 'twelve', '"twelve" is not a number'],
      ['I_101', '3000000000', '3000000000 is out of range for int32 (-2147483648 to 2147483647)'],
      ['S_103', '40000', '40000 is out of range for int16 (-32768 to 32767)'],
    ];
    for (const [name, value, reason] of refused) {
      await tab(name.charAt(0));
      await row(name).click();
      expect(await dialog.getByLabel('Type').textContent()).toBe(name.startsWith('U') ? 'UInt16' : name.startsWith('I') ? 'Int32' : 'Int16');
      await dialog.getByLabel('Value').fill(value);
      await dialog.getByRole('button', { name: 'Write' }).click();
      await dialog.getByRole('alert').getByText(reason, { exact: true }).waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    // Nothing reached the device: what it holds is what it held.
    expect(await registers(100, 4)).toEqual([7, 0, 0, 0]);

    // A value the type holds is written with the row's own type, over exactly its registers.
    await tab('I');
    await row('I_101').click();
    await dialog.getByLabel('Value').fill('-2');
    await dialog.getByRole('button', { name: 'Write' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => registers(100, 4)).toEqual([7, 0xffff, 0xfffe, 0]);
    await expect.poll(() => cell('I_101', 4).textContent()).toBe('-2');
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    await page.getByText('Write -2 (int32) to I_101').waitFor();
  });

  test('a CSV that cannot be read is refused with its lines and reasons, and the blocks stay', async () => {
    const file = path.join(dataDir, 'bad.csv');
    fs.writeFileSync(file, 'name,address,quantity,type,area\nok,1,1,uint16,holding\nneg,-1,1,uint16,holding\ntypo,1,1,uint16,holdng\n');
    const before = await page.locator('.block-row').count();
    const chooser = page.waitForEvent('filechooser');
    await page.getByTitle('Import CSV').click();
    await (await chooser).setFiles(file);
    const problem = page.locator('.block-problem');
    await problem.getByText('Line 3: start -1 is not a whole number from 0 to 65535').waitFor();
    await problem.getByText('Line 4: unknown area "holdng" (holding, input, coil, discrete)').waitFor();
    expect(await page.locator('.block-row').count()).toBe(before);
    await page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: /^U\d/ }).click();
    await expect.poll(() => cell('U_100', 4).textContent()).toBe('7');
    await page.screenshot({ path: artifact('truth-bad-csv.png') });
  });

  test('a reload shows the running slave and the open connection, which the page shares and can stop', async () => {
    await page.reload();
    await page.getByText('Read Blocks').waitFor();
    await statusBar().getByText('Connected').waitFor();
    await expect.poll(() => cell('Voltage_2999', 4).textContent(), { timeout: 5000 }).toBe('230.5');
    expect(await page.getByLabel('Port', { exact: true }).inputValue()).toBe(String(slavePort));
    await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: /^Slave/ }).click();
    await page.getByRole('button', { name: 'Stop Server' }).waitFor();
    expect(await page.getByLabel('TCP Port').inputValue()).toBe(String(slavePort));
    await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: /^Master/ }).click();
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    await statusBar().getByText('Disconnected').waitFor();
    expect(await api(engine, 'engine_state')).toMatchObject({ master: { connected: false }, slave: { running: true, transport: 'tcp' } });
  });

  test('a device that never answers shows "No answer" and a failed poll, not Connected', async () => {
    const silent = net.createServer((s) => s.on('error', () => {}));
    await new Promise<void>((r) => silent.listen(0, '127.0.0.1', r));
    try {
      await connect((silent.address() as net.AddressInfo).port);
      await statusBar().getByText('No answer', { exact: true }).waitFor({ timeout: 15_000 });
      await page.getByRole('tab', { name: 'Comm Log' }).click();
      await page.locator('.log-line', { hasText: / failed: / }).first().waitFor();
      await page.getByRole('button', { name: 'Disconnect' }).first().click();
    } finally {
      silent.close();
    }
  });

  test('each block shows why it was not read, on its tab and on its rows, beside the blocks that were', async () => {
    // Registers 0-99 hold their address; the ranges above answer an exception, or nothing at all.
    const device = await startScriptedDevice((start, count) =>
      start >= 300 && start < 400 ? null : start >= 200 && start < 300 ? 0x0b : start >= 100 && start < 200 ? 0x02 : Array.from({ length: count }, (_, i) => (start + i) & 0xffff),
    );
    try {
      const cases: [block: string, start: number, tab: string | null, row: string][] = [
        ['Fine', 10, null, '10'],
        ['Missing', 100, 'Exception 0x02', '—Exception 0x02 IllegalDataAddress: the device has no such address'],
        ['Behind', 200, 'Gateway 0x0B', '—Exception 0x0B GatewayTargetDevice: the device behind the gateway did not respond'],
        ['Mute', 300, 'Timeout', '—Timeout: No answer within 300 ms'],
      ];
      for (const [name, start] of cases) await addBlock(name, start, 1, 'uint16');
      await page.getByLabel('Timeout (ms)').fill('300');
      await connect(device.port);
      for (const [name, start, tab, value] of cases) {
        const tabButton = page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: new RegExp(`^${name}\\d`) });
        await tabButton.click();
        await expect.poll(() => cell(`${name}_${String(start).padStart(3, '0')}`, 4).textContent(), { timeout: 5000 }).toBe(value);
        expect(await tabButton.locator('.block-tab-failure').allTextContents(), name).toEqual(tab ? [tab] : []);
      }
      await page.screenshot({ path: artifact('truth-block-failures.png') });
      await statusBar().getByText('Connected', { exact: true }).waitFor();
      await page.getByRole('button', { name: 'Disconnect' }).first().click();
    } finally {
      await device.close();
    }
  });
});

describe.skipIf(announceSkip())('an engine that goes away under an open page', () => {
  const dataDir = tempDir('brimlet-e2e-engine-gone-');
  const token = 'e2e-engine-gone-token';
  let engine: Engine;
  let browser: Browser;
  let listen: string;

  beforeAll(async () => {
    listen = `127.0.0.1:${await freePort()}`;
    engine = await startEngine({ dataDir, listen, args: ['--token', token] });
    browser = await openApp(engine);
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  test('shows a banner with the controls off, and catches up by itself when the engine answers again', async () => {
    const page = browser.page;
    await engine.stop();
    const banner = page.getByRole('alert').filter({ hasText: 'The engine is not answering.' });
    await banner.waitFor();
    await page.locator('.status-bar', { hasText: 'Engine not answering' }).waitFor();
    await page.screenshot({ path: artifact('truth-engine-gone.png') });
    expect(await page.getByRole('button', { name: 'Connect', exact: true }).evaluate((b) => b.closest('[inert]') !== null)).toBe(true);

    engine = await startEngine({ dataDir, listen, args: ['--token', token] });
    await banner.waitFor({ state: 'detached', timeout: 10_000 });
    await page.locator('.status-bar', { hasText: 'Disconnected' }).waitFor();
    expect(await page.getByRole('button', { name: 'Connect', exact: true }).evaluate((b) => b.closest('[inert]') !== null)).toBe(false);
    // The page works with the new engine without a reload: it starts a slave there.
    const slavePort = await freePort();
    await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: /^Slave/ }).click();
    await page.getByLabel('TCP Port').fill(String(slavePort));
    await page.getByRole('button', { name: 'Start Server' }).click();
    await page.getByRole('button', { name: 'Stop Server' }).waitFor();
    expect(await api(engine, 'engine_state')).toMatchObject({ slave: { running: true, transport: 'tcp' } });
  });
});
