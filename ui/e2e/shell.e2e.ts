import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, launchBrowser, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip, artifact } from './env';

// Needs only the engine's asset server and its storage service.
describe.skipIf(announceSkip())('shell: theme, storage and layout', () => {
  const dataDir = tempDir('brimlet-e2e-shell-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    browser = await launchBrowser({ colorScheme: 'dark' });
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
  const switchTheme = async (current: string) => {
    await page.locator('header').getByRole('button', { name: 'Info' }).click();
    await page.getByRole('dialog', { name: 'Application info' }).getByRole('button', { name: current }).click();
    await page.getByRole('button', { name: 'Close' }).click();
  };

  test('the theme follows the system at first, switches from the info panel and survives a restart', async () => {
    await page.goto(engine.url);
    await page.getByText('Read Blocks').waitFor();
    expect(await theme()).toBe('dark');
    await page.screenshot({ path: artifact('wide-dark.png') });

    await switchTheme('☾ Dark');
    expect(await theme()).toBe('light');
    await page.screenshot({ path: artifact('wide-light.png') });

    await engine.stop();
    engine = await startEngine({ dataDir });
    // The engine writes the stored theme into the page itself, so it is there before any script runs.
    const response = await page.goto(engine.url);
    expect(await response!.text()).toContain('data-theme="light"');
    await page.getByText('Read Blocks').waitFor();
    expect(await theme()).toBe('light');
  });

  test('767 px uses the narrow layout with its tab bar, 768 px the wide one', async () => {
    await page.setViewportSize({ width: 767, height: 800 });
    const tabs = page.getByRole('tablist').filter({ hasText: 'Connect' });
    await tabs.waitFor();
    expect(await tabs.getByRole('tab').allTextContents()).toEqual(['Connect', 'Data', 'Blocks', 'Log']);
    await expect.poll(() => page.getByRole('tab', { name: 'Traffic' }).count()).toBe(0);
    await page.screenshot({ path: artifact('narrow-light.png') });

    await page.getByRole('tab', { name: 'Blocks' }).click();
    await page.getByText('Read Blocks').waitFor();
    await page.getByRole('tab', { name: 'Data' }).click();
    await page.getByText('Voltage_2999').waitFor();

    await switchTheme('☀ Light');
    expect(await theme()).toBe('dark');
    await page.screenshot({ path: artifact('narrow-dark.png') });

    await page.setViewportSize({ width: 768, height: 800 });
    await page.getByRole('tab', { name: 'Traffic' }).waitFor();
  });

  test('a splitter held and moved resizes its panel within its bounds', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const sidebar = page.locator('aside.sidebar');
    const width = async () => (await sidebar.boundingBox())!.width;
    const box = (await page.locator('.splitter[data-side="left"]').boundingBox())!;
    const before = await width();
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 40, box.y + 220, { steps: 4 });
    await page.mouse.up();
    expect(await width()).toBe(before + 40);
    // The panel stops at its widest; a move after letting go changes nothing.
    await page.mouse.move(box.x + 40, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 1000, box.y + 200, { steps: 4 });
    await page.mouse.up();
    await page.mouse.move(box.x - 300, box.y + 200);
    expect(await width()).toBe(400);
  });
});
