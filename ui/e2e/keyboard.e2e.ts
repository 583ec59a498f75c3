import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp, startEngine, startSlave, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip } from './env';

// The master workspace driven by keyboard alone. Rows exist before any connection (showing no
// value), so no device is needed.
describe.skipIf(announceSkip())('keyboard use', () => {
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-keyboard-') });
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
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
    await expect.poll(focused).toBe('Info');

    // A press on the backdrop closes it too.
    await info.click();
    await dialog.waitFor();
    await page.mouse.click(5, 400);
    await dialog.waitFor({ state: 'detached' });
  });

  test('block tabs: the arrows, Home and End choose a block and keep the focus on its tab', async () => {
    const tabs = page.getByRole('tablist', { name: 'Blocks' });
    const selected = () => tabs.getByRole('tab', { selected: true }).textContent();
    await tabs.getByRole('tab', { name: /^Voltage/ }).focus();
    for (const [key, block, firstRow] of [
      ['ArrowRight', 'Current3005', 'Current_3005'],
      ['End', 'Energy3027', 'Energy_3027'],
      ['ArrowRight', 'Voltage2999', 'Voltage_2999'],
      ['ArrowLeft', 'Energy3027', 'Energy_3027'],
      ['Home', 'Voltage2999', 'Voltage_2999'],
    ]) {
      await page.keyboard.press(key);
      expect(await selected()).toBe(block);
      expect(await focused()).toBe(block);
      await page.getByRole('gridcell', { name: firstRow, exact: true }).waitFor();
    }
    // Only the chosen tab is a Tab stop: Tab leaves the strip.
    await page.keyboard.press('Tab');
    expect(await focusInside('[role="tablist"]')).toBe(false);
  });

  test('sortable headers work from the keyboard and report their order', async () => {
    const header = page.getByRole('columnheader', { name: 'Addr' });
    expect(await header.getAttribute('aria-sort')).toBe('none');
    expect(await page.getByRole('columnheader', { name: 'Chart' }).getAttribute('aria-sort')).toBeNull();
    await header.getByRole('button').focus();
    await page.keyboard.press('Enter');
    expect(await header.getAttribute('aria-sort')).toBe('ascending');
    await page.keyboard.press('Space');
    expect(await header.getAttribute('aria-sort')).toBe('descending');
    expect(await page.getByRole('columnheader', { name: 'Name' }).getAttribute('aria-sort')).toBe('none');
    const names = await page.locator('[role="row"][aria-rowindex]:not([aria-rowindex="1"]) [role="gridcell"]:first-child').allTextContents();
    expect(names).toEqual(['Voltage_3003', 'Voltage_3001', 'Voltage_2999']);
    await page.keyboard.press('Enter');
    expect(await header.getAttribute('aria-sort')).toBe('ascending');
  });

  test('rows: the arrows move, Enter opens the write dialog for that row, Escape gives the focus back', async () => {
    const grid = page.getByRole('grid', { name: 'Values' });
    const activeRow = async () => {
      const id = await grid.getAttribute('aria-activedescendant');
      return page.locator(`[id="${id}"] [role="gridcell"]`).first().textContent();
    };
    await grid.focus();
    expect(await activeRow()).toBe('Voltage_2999');
    for (const [key, row] of [
      ['ArrowDown', 'Voltage_3001'],
      ['End', 'Voltage_3003'],
      ['ArrowDown', 'Voltage_3003'],
      ['ArrowUp', 'Voltage_3001'],
      ['Home', 'Voltage_2999'],
      ['ArrowDown', 'Voltage_3001'],
    ]) {
      await page.keyboard.press(key);
      expect(await activeRow()).toBe(row);
    }
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Write value' });
    await dialog.getByText('Voltage_3001').waitFor();
    // With no value read yet the field starts empty and says what to do.
    expect(await dialog.getByLabel('Value').getAttribute('placeholder')).toBe('Enter value');
    expect(await focused()).toBe('Value');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('grid');
    expect(await activeRow()).toBe('Voltage_3001');
    expect(await page.getByRole('row', { selected: true }).getByRole('gridcell').first().textContent()).toBe('Voltage_3001');
  });

  test('the Traffic view names its Auto-scroll checkbox and its entries counter', async () => {
    await page.getByRole('tab', { name: 'Traffic' }).click();
    const auto = page.getByRole('checkbox', { name: 'Auto-scroll' });
    expect(await auto.isChecked()).toBe(true);
    await page.getByRole('status', { name: '0 entries' }).waitFor();
    await page.getByRole('tab', { name: 'Comm Log' }).click();
  });

  test('the focus stays on a control through Connect, Disconnect and a workspace switch, never on the page', async () => {
    const port = await startSlave(engine);
    const state = (text: string) => page.locator('.status-bar').getByText(text, { exact: true }).waitFor();
    const portField = page.getByLabel('Port', { exact: true });
    await portField.fill(String(port));
    // Enter in a field connects; the field is then disabled, and the focus goes to the button beside it.
    await portField.press('Enter');
    await state('Connected');
    await expect.poll(focused).toBe('Disconnect');
    await page.keyboard.press('Enter');
    await state('Disconnected');
    await expect.poll(focused).toBe('Connect');
    await page.keyboard.press('Enter');
    await state('Connected');
    await expect.poll(focused).toBe('Disconnect');

    for (const [to, shown] of [
      [/^Slave/, 'Start Server'],
      [/^Master/, 'Read Blocks'],
    ] as const) {
      await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: to }).focus();
      await page.keyboard.press('Enter');
      await page.getByText(shown, { exact: true }).first().waitFor();
      await expect.poll(focused).toMatch(to);
    }
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    await state('Disconnected');
  });
});

