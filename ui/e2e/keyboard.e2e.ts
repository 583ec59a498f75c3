import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, startEngine, tempDir, type Engine } from './harness.mjs';
import { announceSkip } from './env';

// The master workspace driven by keyboard alone. Rows exist before any connection (showing no
// value), so no device is needed.
describe.skipIf(announceSkip())('keyboard use', () => {
  let engine: Engine;
  let browser: Awaited<ReturnType<typeof launchBrowser>>;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-keyboard-') });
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

  /** The accessible name of the focused element, or its tag when it has none. */
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return el?.getAttribute('aria-label') || el?.textContent?.trim() || el?.tagName || '';
    });
  const focusInside = (selector: string) => page.evaluate((sel) => !!document.activeElement?.closest(sel), selector);

  test('a dialog keeps Tab inside, closes on Escape and gives the focus back', async () => {
    const info = page.locator('header').getByRole('button', { name: 'Info' });
    await info.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Application info' });
    await dialog.waitFor();
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    expect(await focusInside('[role="dialog"]')).toBe(true);

    // The panel has three buttons and the chart library's link; Tab and Shift+Tab go round them and never leave.
    const seen = new Set<string>();
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      expect(await focusInside('[role="dialog"]')).toBe(true);
      seen.add(await focused());
    }
    expect([...seen].sort()).toEqual(['Check for Updates', 'Close', 'https://www.tradingview.com/', '☾ Dark']);
    await page.keyboard.press('Shift+Tab');
    expect(await focusInside('[role="dialog"]')).toBe(true);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focused()).toBe('Info');

    // A press on the backdrop closes it too.
    await info.click();
    await dialog.waitFor();
    await page.mouse.click(5, 400);
    await dialog.waitFor({ state: 'detached' });
  });
});
