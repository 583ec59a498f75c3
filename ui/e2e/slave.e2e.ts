import { execFile } from 'node:child_process';
import { connect } from 'node:net';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, float32Words, freePort, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine, artifact } from './env';

const run = promisify(execFile);

/** mbpoll as an external RTU master on the virtual port: 0-based references, one request. */
async function mbpoll(path: string, args: string[], values: string[] = []): Promise<string> {
  const { stdout } = await run('mbpoll', ['-m', 'rtu', '-a', '1', '-b', '9600', '-P', 'none', '-0', '-1', '-q', ...args, path, ...values], {
    timeout: 15_000,
  });
  return stdout;
}

// The slave workspace driven from the window, and read by the tool's own master and by mbpoll.
describe.skipIf(announceSkipWithoutRealEngine())('slave workspace', () => {
  const dataDir = tempDir('brimlet-e2e-slave-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir });
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const workspace = (name: 'Master' | 'Slave') => page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: new RegExp(`^${name}`) }).click();
  const profileRow = (name: string) =>
    page.getByRole('table', { name: 'Profile registers' }).getByRole('row').filter({ has: page.getByRole('cell', { name, exact: true }) });
  const decoded = (name: string) => profileRow(name).locator('.pt-decoded').textContent();
  const live = (name: string) => page.locator('.live-line').filter({ has: page.getByText(name, { exact: true }) }).locator('dd').textContent();
  const logLine = (text: string) => page.locator('.log-msg', { hasText: text });
  const stopSlave = async () => {
    await page.getByRole('button', { name: 'Stop Server' }).click();
    await page.getByText('Configure and start the slave server to view registers').waitFor();
  };

  test('a TCP slave with the PM5560 template simulates, and the master workspace reads the same quantities', async () => {
    const port = await freePort();
    await workspace('Slave');
    await page.getByLabel('TCP Port').fill(String(port));
    await page.getByRole('button', { name: 'Start Server' }).click();
    await page.getByText('Registers 0-49 of 100').waitFor();
    await logLine(`Slave TCP server started on port ${port} (100 registers)`).waitFor();

    await page.getByLabel('Device template').selectOption({ label: 'PM5560' });
    await page.getByText('Profile range: 2999-3034 (36 regs)').waitFor();
    await logLine('Slave restarted with 3035 registers for profile').waitFor();
    await logLine('Loaded profile: Schneider Electric PM5560 (base 2999, 36 u16 regs)').waitFor();
    await expect.poll(() => decoded('Active_Power')).toBe('95000.0 W');
    expect(await decoded('Energy_Import')).toBe('1,587,329 kWh');

    await page.getByLabel('Tick period').selectOption('0.5s');
    await page.getByRole('button', { name: '▶ Play' }).click();
    await logLine('Simulation started (500ms tick)').waitFor();
    await expect.poll(() => decoded('Active_Power')).not.toBe('95000.0 W');
    await expect.poll(() => live('Active_Power')).not.toBe('95000.0 W');
    const first = await decoded('Voltage_L1N');
    await expect.poll(() => decoded('Voltage_L1N'), { timeout: 15_000 }).not.toBe(first);
    await page.screenshot({ path: artifact('slave-profile-running.png') });

    // Paused, the registers hold still, so both workspaces can be compared once the table shows them.
    await page.getByRole('button', { name: '❚❚ Pause' }).click();
    await logLine('Simulation paused').waitFor();
    const words = ((await api(engine, 'slave_read_registers', { start: 2999, count: 6 })) as number[]).map((w) => w.toString(16).toUpperCase().padStart(4, '0'));
    const expected: Record<string, number> = {};
    for (const [i, [name, tag]] of [
      ['Voltage_L1N', 'Voltage_2999'],
      ['Voltage_L2N', 'Voltage_3001'],
      ['Voltage_L3N', 'Voltage_3003'],
    ].entries()) {
      await expect.poll(() => profileRow(name).getByRole('cell').nth(2).textContent()).toBe(`${words[2 * i]} ${words[2 * i + 1]}`);
      expected[tag] = parseFloat((await decoded(name))!);
    }

    await workspace('Master');
    await page.getByLabel('Port', { exact: true }).fill(String(port));
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();
    for (const [tag, value] of Object.entries(expected)) {
      const cell = page.locator('.vt-row', { hasText: tag }).locator('.vt-cell').nth(4);
      await expect.poll(async () => Math.abs(parseFloat((await cell.textContent()) ?? '') - value)).toBeLessThanOrEqual(0.05);
    }
    // The template's quantities as blocks: the energy counter is read as the uint64 the slave holds.
    page.once('dialog', (d) => void d.accept());
    await page.getByLabel('Blocks from template').selectOption({ label: 'Schneider Electric PM5560' });
    await logLine('Loaded 16 blocks from template Schneider Electric PM5560').waitFor();
    await page.getByRole('tablist', { name: 'Blocks' }).getByRole('tab', { name: /^Energy_Import\d/ }).click();
    const counter = ((await api(engine, 'slave_read_registers', { start: 3027, count: 4 })) as number[]).reduce((n, w) => n * 65536n + BigInt(w), 0n);
    expect(counter).toBeGreaterThan(0n);
    await expect.poll(() => page.locator('.vt-row', { hasText: 'Energy_Import_3027' }).locator('.vt-cell').nth(4).textContent()).toBe(String(counter));
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    await page.locator('.status-bar', { hasText: 'Disconnected' }).waitFor();

    // Back in the slave workspace: the slave ran on, and its requests are relayed exactly once.
    await workspace('Slave');
    await page.getByText('Profile range: 2999-3034 (36 regs)').waitFor();
    // The log shows either workspace's lines alone, or both.
    const linesOf = page.getByRole('group', { name: 'Show lines of' });
    for (const [only, shown, hidden] of [
      ['Slave', 'Simulation paused', `Connecting to 127.0.0.1:${port}`],
      ['Master', `Connecting to 127.0.0.1:${port}`, 'Simulation paused'],
    ]) {
      await linesOf.getByRole('button', { name: only }).click();
      await logLine(shown).first().waitFor();
      expect(await logLine(hidden).count(), `${only} only`).toBe(0);
    }
    await linesOf.getByRole('button', { name: 'Both' }).click();
    // The status bar shows the slave's own figures, not the master's.
    const statusBar = page.locator('.status-bar');
    await statusBar.getByText('Serving', { exact: true }).waitFor();
    expect(await statusBar.textContent()).not.toMatch(/polls|Connected/);
    // The master above has gone; a connection that stays open is counted until it closes.
    await statusBar.getByText('0 clients connected').waitFor();
    const socket = connect(port, '127.0.0.1');
    await statusBar.getByText('1 client connected').waitFor();
    socket.destroy();
    await statusBar.getByText('0 clients connected').waitFor();
    const served = async () => Number(/([\d,]+) requests/.exec((await statusBar.textContent()) ?? '')?.[1].replace(/,/g, '') ?? NaN);
    const before = await served();
    expect(before).toBeGreaterThan(0); // the master's polls above
    await page.getByRole('button', { name: 'Clear' }).click();
    const tcp = ['-m', 'tcp', '-p', String(port), '-a', '1', '-0', '-1', '-q'];
    await run('mbpoll', [...tcp, '-r', '0', '-c', '1', '127.0.0.1'], { timeout: 15_000 });
    await run('mbpoll', [...tcp, '-r', '0', '127.0.0.1', '42'], { timeout: 15_000 });
    await logLine('Write single reg 0 = 42').waitFor();
    await logLine('Reg 0 changed: 0 -> 42 (0x002A)').waitFor();
    expect(await logLine('Read holding regs 0..1 (1 words)').count()).toBe(1);
    expect(await logLine('Write single reg 0 = 42').count()).toBe(1);
    await expect.poll(served).toBe(before + 2);
    await stopSlave();
  });

  test('a virtual-port slave is read and written by mbpoll on the path the panel shows', async () => {
    // The read-back logs changes against the previous read-back, so an outside write is logged only
    // once one read-back has been answered; the frames on the page's socket tell when that is.
    let readBacks = 0;
    page.on('websocket', (ws) =>
      ws.on('framesent', (f) => {
        if (String(f.payload).includes('"slave_read_registers"')) readBacks++;
      }),
    );
    // A fresh page has no template, so the plain register table shows.
    await page.reload();
    await workspace('Slave');
    await page.getByRole('group', { name: 'Slave transport' }).getByRole('button', { name: 'RTU' }).click();
    await page.getByLabel('Serial Port').selectOption({ label: 'Virtual Port (PTY)' });
    await page.getByRole('button', { name: 'Start Server' }).click();
    const path = (await page.getByLabel('Virtual port path').textContent())!.trim();
    expect(path).toMatch(/^\/dev\//);
    await logLine(`Virtual RTU slave started at ${path} (100 registers)`).waitFor();
    await page.getByText('Registers 0-49 of 100').waitFor();

    // A local write: typing writes nothing until Enter; a number out of range is refused in place.
    const cell = (n: number) => page.getByLabel(`Register ${n}`, { exact: true });
    await cell(3).fill('1234');
    expect(((await api(engine, 'slave_read_registers', { start: 3, count: 1 })) as number[])[0]).toBe(0);
    await cell(3).press('Enter');
    await logLine('Local write reg 3 = 1234 (0x04D2)').waitFor();
    await cell(4).fill('70000');
    await cell(4).press('Enter');
    expect(await cell(4).getAttribute('aria-invalid')).toBe('true');
    await page.getByText('0–65535').waitFor();
    await cell(4).press('Escape');
    expect(await cell(4).inputValue()).toBe('0');

    expect(await mbpoll(path, ['-r', '0', '-c', '5'])).toMatch(/\[3\]:\s+1234/);
    // One read after the start, then the timer's: its second request follows an answered first.
    await expect.poll(() => readBacks, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
    await mbpoll(path, ['-r', '10'], ['4321']);
    await logLine('Write single reg 10 = 4321').waitFor();
    await logLine('Reg 10 changed: 0 -> 4321 (0x10E1)').waitFor();
    await expect.poll(() => cell(10).inputValue()).toBe('4321');
    await page.screenshot({ path: artifact('slave-virtual-port.png') });
    await stopSlave();
    await logLine('Slave server stopped').waitFor();
  });

  test('a custom template is saved, offered again after a restart, served from the start, edited and deleted', async () => {
    await page.getByLabel('Device template').selectOption({ label: '+ New Custom...' });
    const dialog = page.getByRole('dialog', { name: 'Custom device template' });
    await dialog.getByPlaceholder('My Device').fill('Pump skid');
    await dialog.getByRole('button', { name: '+ Add Register' }).click();
    await dialog.getByLabel('Name 2').fill('Flow');
    await dialog.getByLabel('Unit 2').fill('m³/h');
    await dialog.getByLabel('Init 2').fill('12.5');
    await dialog.getByLabel('Max 2').fill('50');
    await dialog.getByRole('button', { name: 'Save Template' }).click();
    await dialog.waitFor({ state: 'detached' });
    await logLine('Saved custom template: Pump skid').waitFor();

    await engine.stop();
    engine = await startEngine({ dataDir });
    await page.goto(engine.url);
    await page.getByText('Read Blocks').waitFor();
    await workspace('Slave');
    const select = page.getByLabel('Device template');
    expect(await select.locator('optgroup[label="Custom"] option').allTextContents()).toEqual(['Pump skid']);
    await select.selectOption({ label: 'Pump skid' });
    await page.getByText('Base address: 0 | 2 params, 4 u16 regs').waitFor();
    expect(await live('Flow')).toBe('12.5 m³/h');
    expect(await page.getByLabel('Registers', { exact: true }).inputValue()).toBe('4');

    // Started with the template chosen, the slave serves its start values at once, without Play.
    await page.getByLabel('TCP Port').fill(String(await freePort()));
    await page.getByRole('button', { name: 'Start Server' }).click();
    await logLine('Loaded profile: Custom Pump skid (base 0, 4 u16 regs)').waitFor();
    expect(await api(engine, 'slave_read_registers', { start: 0, count: 4 })).toEqual([0, 0, ...float32Words(12.5)]);

    // Edited while in use: the slave serves the edited template.
    await page.getByRole('button', { name: 'Edit Template' }).click();
    const edit = page.getByRole('dialog', { name: 'Custom device template' });
    expect(await edit.getByPlaceholder('My Device').inputValue()).toBe('Pump skid');
    await edit.getByLabel('Init 2').fill('20');
    await edit.getByRole('button', { name: 'Save Template' }).click();
    await edit.waitFor({ state: 'detached' });
    await expect.poll(() => api(engine, 'slave_read_registers', { start: 0, count: 4 })).toEqual([0, 0, ...float32Words(20)]);
    expect(await live('Flow')).toBe('20.0 m³/h');
    expect(await select.locator('optgroup[label="Custom"] option').allTextContents()).toEqual(['Pump skid']);

    // Delete asks first; declined, nothing goes.
    page.once('dialog', (d) => void d.dismiss());
    await page.getByRole('button', { name: 'Delete Template' }).click();
    expect(await select.locator('optgroup[label="Custom"] option').count()).toBe(1);
    page.once('dialog', (d) => {
      expect(d.message()).toBe('Delete the custom template "Pump skid"?');
      void d.accept();
    });
    await page.getByRole('button', { name: 'Delete Template' }).click();
    await logLine('Deleted custom template: Pump skid').waitFor();
    expect(await select.locator('optgroup[label="Custom"]').count()).toBe(0);
    expect(await select.inputValue()).toBe('');
    await stopSlave();
  });
});
