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
});
