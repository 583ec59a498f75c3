import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, openApp, startEngine, startSlave, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine, artifact } from './env';

const templatesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../templates');

// The trend chart over the engine's own slave simulating a PM5560 power meter.
describe.skipIf(announceSkipWithoutRealEngine())('trend chart against a simulated meter', () => {
  const dataDir = tempDir('brimlet-e2e-trend-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    const slavePort = await startSlave(engine);
    const profile = JSON.parse(fs.readFileSync(path.join(templatesDir, 'pm5560.json'), 'utf8'));
    await api(engine, 'sim_start', { profile, intervalMs: 200 });
    browser = await openApp(engine);
    page = browser.page;
    await page.getByLabel('Port', { exact: true }).fill(String(slavePort));
    await page.getByLabel('Poll Interval (ms)').fill('250');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const chart = () => page.getByRole('img', { name: 'Trend chart showing live data' });
  /** Points per line as the chart itself holds them. */
  const pointCounts = async () => ((await chart().getAttribute('data-points')) ?? '').split(' ').filter(Boolean).map(Number);

  test('two tags added while polling draw two lines that grow', async () => {
    await page.getByRole('tab', { name: 'Trend' }).click();
    await page.getByText('Click "Add" on a tag row to add it to the trend').waitFor();

    for (const name of ['Voltage_2999', 'Voltage_3001']) {
      await page.locator('.vt-row', { hasText: name }).getByRole('button', { name: 'Add' }).click();
    }
    await page.getByRole('tab', { name: 'Trend (2)' }).waitFor();
    await page.getByRole('button', { name: 'Remove Voltage_3001 from trend' }).waitFor();

    await expect.poll(pointCounts, { timeout: 15_000 }).toEqual([expect.any(Number), expect.any(Number)]);
    const first = await pointCounts();
    await expect.poll(async () => (await pointCounts()).every((n, i) => n >= first[i] + 3), { timeout: 15_000 }).toBe(true);
    await chart().screenshot({ path: artifact('trend-two-lines.png') });

    // Samples go on while another view is shown: back on the chart, the lines hold what came meanwhile.
    const before = await pointCounts();
    await page.getByRole('tab', { name: 'Comm Log' }).click();
    const polls = async () => Number(/([\d,]+) polls/.exec((await page.locator('.status-bar').textContent()) ?? '')?.[1].replace(/,/g, '') ?? 0);
    const pollsNow = await polls();
    // Six seconds hidden; in the 1.5 s allowed after coming back at most two more seconds are sampled.
    await expect.poll(polls, { timeout: 20_000 }).toBeGreaterThan(pollsNow + 24);
    await page.getByRole('tab', { name: 'Trend (2)' }).click();
    await expect.poll(async () => (await pointCounts()).every((n, i) => n >= before[i] + 4), { timeout: 1500 }).toBe(true);
  });

  test('dragging the view into the past stops following until "Reset"', async () => {
    // One drag across the chart moves the view by about as many slots as it shows points.
    await expect.poll(async () => (await pointCounts())[0], { timeout: 30_000 }).toBeGreaterThan(25);
    const box = (await chart().boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 80, box.y + box.height / 2, { steps: 20 });
    await page.mouse.up();
    const reset = page.getByRole('button', { name: 'Reset chart view to follow live data' });
    await reset.waitFor();
    // New samples keep coming, and the view stays where the user put it.
    const counts = await pointCounts();
    await expect.poll(async () => (await pointCounts())[0], { timeout: 5000 }).toBeGreaterThan(counts[0]);
    expect(await reset.isVisible()).toBe(true);
    await chart().screenshot({ path: artifact('trend-moved-away.png') });
    await reset.click();
    await reset.waitFor({ state: 'detached' });
  });

  test('window buttons, removing a line, and the chart built anew in the light theme', async () => {
    await page.getByRole('button', { name: '5m' }).click();
    expect(await page.getByRole('button', { name: '5m' }).getAttribute('aria-pressed')).toBe('true');

    await page.getByRole('button', { name: 'Remove Voltage_2999 from trend' }).click();
    await page.getByRole('tab', { name: 'Trend (1)' }).waitFor();
    await expect.poll(async () => (await pointCounts()).length, { timeout: 5000 }).toBe(1);

    await page.locator('header').getByRole('button', { name: 'Info' }).click();
    const info = page.getByRole('dialog', { name: 'Application info' });
    await info.getByText('TradingView Lightweight Charts™').waitFor();
    await info.getByRole('button', { name: '☾ Dark' }).click();
    await info.getByRole('button', { name: 'Close' }).click();
    await expect.poll(async () => (await pointCounts())[0] ?? 0, { timeout: 5000 }).toBeGreaterThan(3);
    await chart().screenshot({ path: artifact('trend-light.png') });
  });

  test('a tag of another block gets an axis of its own, and a time without values is drawn as a gap', async () => {
    await page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: /^Power\d/ }).click();
    await page.locator('.vt-row', { hasText: 'Power_3011' }).getByRole('button', { name: 'Add' }).click();
    const axis = (name: string) => page.locator('.legend-chip', { hasText: name }).locator('.legend-axis').getAttribute('aria-label');
    expect([await axis('Voltage_3001'), await axis('Power_3011')]).toEqual(['right axis', 'left axis']);

    const gaps = async () => ((await chart().getAttribute('data-gaps')) ?? '').split(' ').filter(Boolean).map(Number);
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    // Seconds pass without values: the time axis goes on, and both lines stop where their values did.
    await expect.poll(gaps, { timeout: 5000 }).toEqual([1, 1]);
    // The chart draws one slot per second: a gap shorter than that would not show once values are back.
    await page.waitForTimeout(2000);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar').getByText('Connected', { exact: true }).waitFor();
    await expect.poll(gaps, { timeout: 5000 }).toEqual([1, 1]);
    await chart().screenshot({ path: artifact('trend-gap.png') });
  });
});
