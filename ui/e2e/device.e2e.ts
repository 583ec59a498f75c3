import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine } from './env';

// A pymodbus server (tests/peers): holding register i holds 1000 + i; it identifies itself.
async function startPymodbus(): Promise<{ port: number; child: ChildProcess }> {
  const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/peers/pymodbus_server.py');
  const child = spawn('/usr/bin/python3', [script], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout! });
  const first = await new Promise<string>((resolve) => lines.once('line', resolve));
  return { port: Number(first.split(' ')[1]), child };
}

// The Device tab and wide types against a server that other people wrote.
describe.skipIf(announceSkipWithoutRealEngine())('device requests and 64-bit blocks against pymodbus', () => {
  const dataDir = tempDir('brimlet-e2e-device-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;
  let peer: Awaited<ReturnType<typeof startPymodbus>>;

  beforeAll(async () => {
    peer = await startPymodbus();
    engine = await startEngine({ dataDir });
    browser = await openApp(engine);
    page = browser.page;
    await page.getByLabel('IP Address').fill('127.0.0.1');
    await page.getByLabel('Port', { exact: true }).fill(String(peer.port));
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    // The default blocks lie past this server's registers, so the status bar says "No answer".
    await page.locator('form').getByRole('button', { name: 'Disconnect' }).waitFor();
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    peer?.child.kill();
    expect(errors).toEqual([]);
  });

  test('identification is one click away, and a raw request is decoded or named', async () => {
    await page.getByRole('tab', { name: 'Device', exact: true }).click();
    await page.getByRole('button', { name: 'Read identification' }).click();
    const table = page.locator('.device-table');
    await table.locator('tr', { hasText: 'Vendor name' }).getByText('Brimlet Test Vendor').waitFor();
    await table.locator('tr', { hasText: 'Model name' }).getByText('Model 7').waitFor();

    await page.getByLabel('Function code').fill('3');
    await page.getByLabel('Data (hex)').fill('0000 0002');
    await page.getByRole('button', { name: 'Send' }).click();
    await page.getByText('registers: 1000, 1001').waitFor();
    await page.getByText('04 03 E8 03 E9').waitFor();

    await page.getByLabel('Function code').fill('65');
    await page.getByLabel('Data (hex)').fill('01');
    await page.getByRole('button', { name: 'Send' }).click();
    await page.getByText('Exception 01: Illegal function').waitFor();
  });

  test('a uint64 block with its own word order shows the value the registers hold', async () => {
    // Registers 10..13 hold 1010..1013: as uint64 big-endian that is 0x03F203F303F403F5.
    await page.getByLabel('Block name').fill('Counter');
    await page.getByLabel('Start').fill('10');
    await page.getByLabel('Qty').fill('1');
    await page.getByLabel('Data type').selectOption('uint64');
    await page.getByLabel('Word order').selectOption('big');
    await page.getByRole('button', { name: '+ Add Block' }).click();
    await page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: /Counter/ }).click();
    const expected = (0x03f203f3n << 32n) | 0x03f403f5n;
    await page.locator('.vt-row', { hasText: 'Counter_010' }).getByText(expected.toString()).waitFor({ timeout: 5000 });
  });
});
