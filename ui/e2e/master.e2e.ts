import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, float32Words, launchBrowser, startEngine, startSlave, tempDir, type Engine } from './harness.mjs';
import { announceSkip, artifact } from './env';

// The master workspace against the engine's own TCP slave on loopback.
describe.skipIf(announceSkip())('master workspace against a live slave', () => {
  const dataDir = tempDir('brimlet-e2e-master-');
  let engine: Engine;
  let browser: Awaited<ReturnType<typeof launchBrowser>>;
  let page: Page;
  let slavePort: number;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    slavePort = await startSlave(engine);
    // Voltage_2999 = 230.5 and Voltage_3001 = -1.25 as float32, word order AB CD.
    const words = [...float32Words(230.5), ...float32Words(-1.25)];
    for (let i = 0; i < words.length; i++) await api(engine, 'slave_write_register', { address: 2999 + i, value: words[i] });
    browser = await launchBrowser();
    page = browser.page;
    await page.goto(engine.url);
    await page.getByText('Read Blocks').waitFor();
  });
  afterAll(async () => {
    const errors = browser?.pageErrors ?? [];
    await browser?.close();
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const row = (name: string) => page.locator('.vt-row', { hasText: name });
  const valueOf = (name: string) => row(name).locator('.vt-cell').nth(4);

  test('connects, shows decoded values and lists the frames and the connection in the Traffic view', async () => {
    await page.getByRole('tab', { name: 'Traffic' }).click();
    // A slow poll keeps the write below from meeting a read in flight, which the engine refuses.
    await page.getByLabel('Port', { exact: true }).fill(String(slavePort));
    await page.getByLabel('Poll Interval (ms)').fill('1500');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();

    await expect.poll(() => valueOf('Voltage_2999').textContent()).toBe('230.5');
    expect(await valueOf('Voltage_3001').textContent()).toBe('-1.25');
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();

    const frames = page.locator('.tr-frame');
    await expect.poll(() => frames.count()).toBeGreaterThan(1);
    expect(await page.locator('.tr-frame', { hasText: 'Read Holding' }).count()).toBeGreaterThan(0);
    await page.locator('.tr-frame.rx').first().locator('.tr-row').click();
    await page.getByText('Read Holding (FC03)').waitFor();
    await page.screenshot({ path: artifact('wide-dark-connected.png') });

    await page.locator('.traffic-view').getByRole('button', { name: 'TCP', exact: true }).click();
    await page.locator('.ev-row', { hasText: `127.0.0.1:${slavePort}` }).first().waitFor();
  });

  test('writes a value through the dialog and reads it back', async () => {
    await row('Voltage_3001').click();
    const dialog = page.getByRole('dialog', { name: 'Write value' });
    await dialog.getByLabel('Value').fill('12.5');
    await dialog.getByRole('button', { name: 'Write' }).click();
    await dialog.waitFor({ state: 'detached' });

    await expect.poll(() => valueOf('Voltage_3001').textContent()).toBe('12.5');
    expect(await api(engine, 'slave_read_registers', { start: 3001, count: 2 })).toEqual(float32Words(12.5));
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    await page.getByText('Write 12.5 (float32) to Voltage_3001').waitFor();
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
    expect(await page.getByLabel('Port', { exact: true }).inputValue()).toBe(String(slavePort));
    expect(await page.getByLabel('Poll Interval (ms)').inputValue()).toBe('1500');
  });
});
