import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, float32Words, openApp, startEngine, startSlave, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip } from './env';

// The device the master workspace polls goes away (the engine's own slave stops, which closes its
// connections) and comes back on the same port: the interface says why values are missing, and the
// values return without a new connect.
describe.skipIf(announceSkip())('master workspace when the device goes away and comes back', () => {
  const dataDir = tempDir('brimlet-e2e-recovery-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;
  let slavePort: number;

  const writeVoltage = async (value: number) => {
    const words = float32Words(value);
    for (let i = 0; i < words.length; i++) await api(engine, 'slave_write_register', { address: 2999 + i, value: words[i] });
  };

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    slavePort = await startSlave(engine);
    await writeVoltage(230.5);
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const valueOf = (name: string) => page.locator('.vt-row', { hasText: name }).locator('.vt-cell').nth(4);
  const statusBar = () => page.locator('.status-bar');

  test('shows the loss in the status bar, the log and the connection events, then reads again', async () => {
    await page.getByLabel('Port', { exact: true }).fill(String(slavePort));
    await page.getByLabel('Poll Interval (ms)').fill('200');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expect.poll(() => valueOf('Voltage_2999').textContent()).toBe('230.5');

    // The connection events stay at their first rows: the loss follows "connecting" and "connect".
    await page.getByRole('tab', { name: 'Traffic' }).click();
    const traffic = page.locator('.traffic-view');
    await traffic.getByRole('button', { name: 'TCP', exact: true }).click();
    await traffic.getByLabel('Auto-scroll').uncheck();

    await api(engine, 'slave_stop');
    await page.locator('.ev-row', { hasText: `127.0.0.1:${slavePort}: Connection lost: ` }).first().waitFor();
    await statusBar().getByText('Connection lost: Connection refused').waitFor();
    // The request that met the closed connection says so in the Modbus traffic.
    await traffic.getByRole('button', { name: 'Modbus', exact: true }).click();
    await traffic.getByLabel('Filter traffic entries').fill('Connection lost');
    await page.locator('.tr-frame.rx', { hasText: 'Connection lost: ' }).first().waitFor();
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    await page.locator('.log-line', { hasText: 'Connection lost: Connection refused' }).first().waitFor();

    // Back on the same port with another value: the polls reconnect by themselves.
    await api(engine, 'slave_start', { config: { bind_addr: '127.0.0.1', port: slavePort, register_count: 4000 } });
    await writeVoltage(231.5);
    await expect.poll(() => valueOf('Voltage_2999').textContent(), { timeout: 10_000 }).toBe('231.5');
    await expect.poll(() => statusBar().textContent()).not.toContain('Connection lost');
    expect(await statusBar().textContent()).toContain('Connected');
  });
});
