import fs from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, float32Words, openApp, startEngine, startSlave, startSlowLink, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip, artifact } from './env';

// The master workspace against the engine's own TCP slave on loopback, reached over a slow line:
// each reply takes longer than the poll interval, as on a serial line at 9600 baud.
describe.skipIf(announceSkip())('master workspace against a live slave', () => {
  const dataDir = tempDir('brimlet-e2e-master-');
  const REPLY_DELAY_MS = 120;
  let engine: Engine;
  let browser: Browser;
  let page: Page;
  let link: Awaited<ReturnType<typeof startSlowLink>>;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    link = await startSlowLink(await startSlave(engine), REPLY_DELAY_MS);
    // Voltage_2999 = 230.5 and Voltage_3001 = -1.25 as float32, word order AB CD.
    const words = [...float32Words(230.5), ...float32Words(-1.25)];
    for (let i = 0; i < words.length; i++) await api(engine, 'slave_write_register', { address: 2999 + i, value: words[i] });
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await link?.close();
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const row = (name: string) => page.locator('.vt-row', { hasText: name });
  const valueOf = (name: string) => row(name).locator('.vt-cell').nth(4);

  test('connects, shows decoded values, and the Traffic view kept the frames and the connection while it was hidden', async () => {
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    await page.getByLabel('Port', { exact: true }).fill(String(link.port));
    // Ticks come faster than replies, and the writes below meet reads in progress: the interface must
    // skip ticks and make writes wait rather than have the engine refuse them.
    await page.getByLabel('Poll Interval (ms)').fill('100');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();

    await expect.poll(() => valueOf('Voltage_2999').textContent(), { timeout: 5000 }).toBe('230.5');
    expect(await valueOf('Voltage_3001').textContent()).toBe('-1.25');
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();

    await page.getByRole('tab', { name: 'Traffic' }).click();
    const frames = page.locator('.tr-frame');
    await expect.poll(() => frames.count()).toBeGreaterThan(1);
    expect(await page.locator('.tr-frame', { hasText: 'Read Holding' }).count()).toBeGreaterThan(0);
    await page.locator('.tr-frame.rx').first().locator('.tr-row').click();
    await page.getByText('Read Holding (FC03)').waitFor();
    // The whole answer is kept: the six default blocks are one read of 36 registers.
    expect(await page.locator('.frame-detail .chip').count()).toBe(36);
    await page.screenshot({ path: artifact('wide-dark-connected.png') });

    await page.locator('.traffic-view').getByRole('button', { name: 'TCP', exact: true }).click();
    await page.locator('.ev-row', { hasText: `127.0.0.1:${link.port}` }).first().waitFor();

    // An exported line carries its date as well as its time.
    const download = page.waitForEvent('download');
    await page.locator('.traffic-view').getByRole('button', { name: 'Export' }).click();
    await page.getByRole('menuitem', { name: 'Export to CSV' }).click();
    const csv = fs.readFileSync((await (await download).path())!, 'utf8').split(/\r?\n/);
    expect(csv[0]).toBe('Timestamp,Event,Detail');
    expect(csv[1]).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},/);
    await page.locator('.traffic-view').getByRole('button', { name: 'Modbus', exact: true }).click();
  });

  test('writes values through the dialog while polling every 100 ms, without a refused call', async () => {
    const dialog = page.getByRole('dialog', { name: 'Write value' });
    for (const value of ['12.5', '-3.75', '99.5']) {
      await row('Voltage_3001').click();
      await dialog.getByLabel('Value').fill(value);
      await dialog.getByRole('button', { name: 'Write' }).click();
      await dialog.waitFor({ state: 'detached' });
      await expect.poll(() => valueOf('Voltage_3001').textContent(), { timeout: 5000 }).toBe(value);
      expect(await api(engine, 'slave_read_registers', { start: 3001, count: 2 })).toEqual(float32Words(Number(value)));
    }
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    await page.getByText('Write 99.5 (float32) to Voltage_3001').waitFor();
    const errors = await page.locator('.log-line', { has: page.locator('.dir-error') }).allTextContents();
    expect(errors).toEqual([]);
  });

  test('in hex the dialog starts with the decimal value, so Enter at once writes back what was read', async () => {
    await page.getByRole('button', { name: 'hex', exact: true }).click();
    await expect.poll(() => valueOf('Voltage_2999').textContent(), { timeout: 5000 }).toBe('0x43668000');
    await row('Voltage_2999').click();
    const field = page.getByRole('dialog', { name: 'Write value' }).getByLabel('Value');
    expect(await field.inputValue()).toBe('230.5');
    await field.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByText('Write 230.5 (float32) to Voltage_2999').waitFor();
    expect(await api(engine, 'slave_read_registers', { start: 2999, count: 2 })).toEqual(float32Words(230.5));
    await page.getByRole('button', { name: 'dec', exact: true }).click();
  });

  test('a click opens the write dialog and a double-click leaves it open; copying is a button or Ctrl+C', async () => {
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(engine.base).origin });
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    const dialog = page.getByRole('dialog', { name: 'Write value' });

    // A double-click as a person makes it: the dialog is up before the second press lands on it. The
    // dialog must stay as it is (not close, nor close and open afresh): the text typed survives.
    const box = (await row('Voltage_2999').boundingBox())!;
    await page.mouse.click(box.x + 40, box.y + box.height / 2);
    await dialog.getByLabel('Value').fill('42');
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await dialog.getByLabel('Value').inputValue()).toBe('42');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await row('Voltage_3001').hover();
    await page.getByRole('button', { name: 'Copy value of Voltage_3001' }).click();
    await expect.poll(clipboard).toBe('99.5');
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    expect(await dialog.count()).toBe(0);

    await page.getByRole('grid', { name: 'Values' }).focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('Control+c');
    await expect.poll(clipboard).toBe('Voltage_2999\t2999\t0x43668000\tfloat32\t230.5');
    expect(await dialog.count()).toBe(0);
  });

  test('a saved profile is offered again after the engine restarts', async () => {
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    await page.locator('.status-bar', { hasText: 'Disconnected' }).waitFor();
    await page.getByRole('button', { name: 'Save as Profile...' }).click();
    await page.getByLabel('Profile name').fill('Loopback slave');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Saved', { exact: true }).waitFor();

    await engine.stop();
    engine = await startEngine({ dataDir });
    await page.goto(engine.url);
    const select = page.getByLabel('Connection profile');
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual(['-- NEW --', 'Loopback slave']);
    await select.selectOption('Loopback slave');
    expect(await page.getByLabel('Port', { exact: true }).inputValue()).toBe(String(link.port));
    expect(await page.getByLabel('Poll Interval (ms)').inputValue()).toBe('100');
  });
});
