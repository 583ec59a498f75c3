import { spawn, type ChildProcess } from 'node:child_process';
import readline from 'node:readline';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, engineBin, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine, artifact } from './env';

/** `brimlet simulate` serving a PM5560 on a free loopback port; resolves with the process and its port. */
function simulateMeter(): Promise<{ child: ChildProcess; port: number }> {
  const child = spawn(engineBin(), ['simulate', '--template', 'pm5560', '--tcp', '127.0.0.1:0', '--tick', '200', '--json'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`brimlet simulate exited (${code})`)));
    readline.createInterface({ input: child.stdout! }).on('line', (line) => {
      const ready = JSON.parse(line);
      if (ready.event === 'ready') resolve({ child, port: Number(String(ready.address).split(':').pop()) });
    });
  });
}

// The Record button against a simulated meter: the engine polls and writes the file, the trend reads it back.
describe.skipIf(announceSkipWithoutRealEngine())('recording from the master workspace', () => {
  const dataDir = tempDir('brimlet-e2e-record-');
  let engine: Engine;
  let meter: { child: ChildProcess; port: number };
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    meter = await simulateMeter();
    browser = await openApp(engine);
    page = browser.page;
    page.on('dialog', (d) => void d.accept());
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    meter?.child.removeAllListeners('exit');
    meter?.child.kill('SIGTERM');
    expect(errors).toEqual([]);
  });

  const statusBar = () => page.locator('.status-bar');
  const rowsShown = async () => Number(/([\d,]+) rows/.exec((await statusBar().textContent()) ?? '')?.[1].replace(/,/g, '') ?? -1);

  test('records every tag with its unit, stops, and shows the file in the trend', async () => {
    const record = page.getByRole('button', { name: 'Record', exact: true });
    expect(await record.isDisabled()).toBe(true);

    await page.getByLabel('Blocks from template').selectOption('pm5560');
    await page.getByLabel('Port', { exact: true }).fill(String(meter.port));
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await statusBar().getByText('Connected', { exact: true }).waitFor();

    // Keyboard: the button is reached and pressed like any other.
    await record.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Record values' });
    await dialog.getByLabel('Interval (ms)').fill('100');
    await dialog.getByLabel('File name').fill('meter');
    await dialog.getByRole('button', { name: 'Start' }).click();
    // A refusal would keep the dialog open with its reason: the failure then says it.
    await Promise.race([dialog.waitFor({ state: 'detached' }), dialog.getByRole('alert').waitFor()]);
    expect(await dialog.getByRole('alert').allTextContents()).toEqual([]);
    await expect.poll(rowsShown, { timeout: 15_000 }).toBeGreaterThanOrEqual(10);
    expect(await statusBar().getByRole('status', { name: 'Recording' }).textContent()).toMatch(/^Recording meter.*\.csv · [\d,]+ rows · [\d.]+ (B|kB)$/);

    await page.getByRole('button', { name: 'Stop Recording' }).click();
    await page.locator('.log-msg', { hasText: /Recording stopped: [\d,]+ rows in meter/ }).waitFor();
    await record.waitFor();
    expect(await statusBar().getByRole('status', { name: 'Recording' }).count()).toBe(0);

    const [file] = (await api(engine, 'record_files')) as { name: string }[];
    expect(file.name).toMatch(/^meter.*\.csv$/);
    const read = (await api(engine, 'record_read', { name: file.name })) as { rows: number; columns: { name: string; unit: string }[] };
    expect(read.rows).toBeGreaterThanOrEqual(10);
    expect(read.columns).toContainEqual({ name: expect.stringMatching(/^Voltage_L1N_\d+$/), unit: 'V' });

    await page.getByRole('tab', { name: /^Trend/ }).click();
    await page.getByRole('button', { name: 'Open recording…' }).click();
    await page.getByRole('dialog', { name: 'Open recording' }).getByRole('button', { name: new RegExp(file.name.replace(/\./g, '\\.')) }).click();
    const chart = page.getByRole('img', { name: `Trend chart showing the recording ${file.name}` });
    await chart.waitFor();
    await page.locator('.legend-chip', { hasText: /^Voltage_L1N_\d+ \(V\)$/ }).waitFor();
    // Three lines per column (last, min, max), each with a point per recorded second.
    const counts = ((await chart.getAttribute('data-points')) ?? '').split(' ').map(Number);
    expect(counts).toHaveLength(read.columns.length * 3);
    expect(Math.min(...counts)).toBeGreaterThanOrEqual(1);
    await chart.screenshot({ path: artifact('trend-recording.png') });

    await page.getByRole('button', { name: 'Back to the live trend' }).click();
    await page.getByText('Click "Add" on a tag row to add it to the trend').waitFor();
  });
});
