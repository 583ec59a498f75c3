import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, freePort, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine } from './env';

const run = promisify(execFile);

const quantity = (name: string, initial: number, extra: Record<string, unknown> = {}) => ({
  name,
  unit: '',
  description: '',
  initial,
  min: -1e6,
  max: 1e6,
  drift: 0,
  isCounter: false,
  counterRate: 0,
  ...extra,
});

// A custom template with all four tables and identification, stored as the interface stores it.
const pump = {
  id: 'custom-pump',
  manufacturer: 'Custom',
  model: 'Pump station',
  description: 'Pump station',
  baseAddress: 100,
  identification: { vendorName: 'Acme Pumps', productName: 'Pump' },
  registers: [
    quantity('Flow', 12.5),
    quantity('Level', 7, { area: 'input', type: 'uint16' }),
    quantity('Run', 1, { area: 'coil' }),
    quantity('Alarm', 0, { area: 'coil', address: 103 }),
    quantity('Door', 1, { area: 'discrete', type: 'bool' }),
  ],
};

// The slave workspace with a template of four tables: the table selector, the edits a master sees, the
// identification panel, the Faults panel and a second unit behind the port.
describe.skipIf(announceSkipWithoutRealEngine())('slave workspace tables', () => {
  const dataDir = tempDir('brimlet-e2e-tables-');
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    writeFileSync(join(dataDir, 'storage.json'), JSON.stringify({ 'brimlet-custom-templates': JSON.stringify([pump]) }));
    engine = await startEngine({ dataDir });
    browser = await openApp(engine);
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  test('the table selector shows every table of the template, edits reach a master, the identification is shown, faults are added, edited and removed, and a second unit behind the port is read', async () => {
    await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: /^Slave/ }).click();
    await page.getByLabel('Device template').selectOption({ label: 'Pump station' });
    const port = await freePort();
    await page.getByLabel('TCP Port').fill(String(port));
    await page.getByRole('button', { name: 'Start Server' }).click();

    const tables = page.getByRole('group', { name: 'Table' });
    expect(await tables.getByRole('button').allTextContents()).toEqual(['Holding registers', 'Input registers', 'Coils', 'Discrete inputs']);
    await tables.getByRole('button', { name: 'Coils' }).click();
    const coils = page.getByRole('table', { name: 'Coils' });
    await expect.poll(() => coils.getByRole('row').count()).toBe(3); // the head, coils 100 and 103
    expect(await coils.getByLabel('Coil 100').inputValue()).toBe('1');

    // A value a bit cannot hold is refused in the cell; 1 is written and read by mbpoll.
    const alarm = coils.getByLabel('Coil 103');
    await alarm.fill('2');
    expect(await alarm.getAttribute('aria-invalid')).toBe('true');
    await alarm.fill('1');
    await alarm.press('Enter');
    await expect.poll(() => api(engine, 'slave_read_table', { area: 'coil' })).toEqual({
      blocks: [
        { start: 100, values: [1] },
        { start: 103, values: [1] },
      ],
    });
    const { stdout } = await run('mbpoll', ['-m', 'tcp', '-p', String(port), '-a', '1', '-0', '-1', '-q', '-t', '0', '-r', '103', '127.0.0.1'], {
      timeout: 15_000,
    });
    expect(stdout).toMatch(/\[103\]:\s+1/);

    await tables.getByRole('button', { name: 'Input registers' }).click();
    expect(await page.getByRole('table', { name: 'Input registers' }).getByLabel('Input register 100').inputValue()).toBe('7');

    const identification = page.getByRole('region', { name: 'Device identification' });
    await identification.getByText('Acme Pumps').waitFor();
    await identification.getByText('Pump', { exact: true }).waitFor();
    await identification.getByText('0x82').waitFor();

    // A fault rule added while serving is what mbpoll sees; edited, then removed, the reads go through again.
    const faults = page.getByRole('region', { name: 'Faults' });
    const read = () => run('mbpoll', ['-m', 'tcp', '-p', String(port), '-a', '1', '-0', '-1', '-t', '4', '-r', '100', '-c', '1', '127.0.0.1'], { timeout: 15_000 }).then(
      (r) => r.stdout,
      (e: { stdout?: string; stderr?: string }) => `${e.stdout ?? ''}${e.stderr ?? ''}`,
    );
    await faults.getByLabel('Fault functions').fill('3');
    await faults.getByRole('button', { name: 'Add rule' }).click();
    await faults.getByText('exception 4, functions 3').waitFor();
    expect(await read()).toMatch(/Slave device or server failure/);
    await expect.poll(() => faults.getByLabel('Fault counters').textContent()).toMatch(/^1 requests · 1 exceptions/);
    await faults.getByRole('button', { name: 'Edit' }).click();
    await faults.getByLabel('Fault code').fill('6');
    await faults.getByRole('button', { name: 'Save rule' }).click();
    await faults.getByText('exception 6, functions 3').waitFor();
    expect(await read()).toMatch(/Slave device or server is busy/);
    await faults.getByRole('button', { name: 'Remove' }).click();
    await faults.getByText('No fault rules: every request is answered').waitFor();
    expect(await read()).toMatch(/\[100\]:\s+16712/); // 12.5 as a float32: 0x4148

    // A second unit behind the same port with a template of its own: mbpoll reads it as unit 2, the
    // workspace shows its identification, and unit 1 is still the pump.
    const units = page.getByRole('region', { name: 'Units' });
    await units.getByLabel('Unit id').fill('2');
    await units.getByLabel('Unit template').selectOption({ label: 'Schneider Electric PM5560' });
    await units.getByRole('button', { name: 'Add unit' }).click();
    await units.getByRole('button', { name: 'Unit 2: pm5560' }).waitFor();
    await identification.getByText('PowerLogic PM5560').waitFor();
    // The template panel says whose it is while another unit is shown.
    await page.getByText(/^The slave's own unit\. Unit 2 keeps the template it was added with/).waitFor();
    const second = await run('mbpoll', ['-m', 'tcp', '-p', String(port), '-a', '2', '-0', '-1', '-t', '4', '-r', '2999', '-c', '1', '127.0.0.1'], {
      timeout: 15_000,
    });
    expect(second.stdout).toMatch(/\[2999\]:\s+17254/); // 230.2 V as a float32: 0x4366...
    expect(await read()).toMatch(/\[100\]:\s+16712/);

    // Unit 2's simulation plays and pauses on its own: its voltage moves, the pump's value holds.
    const voltage = () =>
      run('mbpoll', ['-m', 'tcp', '-p', String(port), '-a', '2', '-0', '-1', '-t', '4:float', '-r', '2999', '-c', '1', '127.0.0.1'], { timeout: 15_000 }).then(
        (r) => /\[2999\]:\s+(\S+)/.exec(r.stdout)?.[1],
      );
    await units.getByRole('button', { name: 'Play unit 2' }).click();
    await units.getByRole('button', { name: 'Pause unit 2' }).waitFor();
    await expect.poll(voltage, { timeout: 10_000 }).not.toBe('230.200000');
    expect(await read()).toMatch(/\[100\]:\s+16712/);
    await units.getByRole('button', { name: 'Pause unit 2' }).click();
    await units.getByRole('button', { name: 'Play unit 2' }).waitFor();

    await page.getByRole('button', { name: 'Stop Server' }).click();
  });
});
