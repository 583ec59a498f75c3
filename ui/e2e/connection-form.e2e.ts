import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip } from './env';

// The connection forms, typed into as a user would; no device is needed.
describe.skipIf(announceSkip())('connection forms', () => {
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-forms-') });
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const baud = () => page.getByLabel('Baud Rate');
  const baudTag = () => baud().evaluate((el) => el.tagName);

  test('a custom baud rate that passes a preset on the way can be typed; a preset turns back into the list when done', async () => {
    await page.getByRole('button', { name: 'RTU', exact: true }).click();
    await baud().selectOption('Custom…');
    await expect.poll(baudTag).toBe('INPUT');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Baud Rate');
    // One key at a time: 9600, a preset, is on the way to 96000.
    await baud().pressSequentially('96000');
    expect(await baudTag()).toBe('INPUT');
    expect(await baud().inputValue()).toBe('96000');
    await baud().blur();
    expect(await baudTag()).toBe('INPUT');

    await baud().fill('19200');
    expect(await baudTag()).toBe('INPUT');
    await baud().press('Enter');
    await expect.poll(baudTag).toBe('SELECT');
    expect(await baud().inputValue()).toBe('19200');
    // The keyboard stays on the control that replaced the field.
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('SELECT');

    await baud().selectOption('Custom…');
    await page.keyboard.type('4800');
    await page.getByLabel('Unit ID').focus();
    await expect.poll(baudTag).toBe('SELECT');
    expect(await baud().inputValue()).toBe('4800');
  });
});
