import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, engineBin, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine, artifact } from './env';

interface Simulated {
  child: ChildProcess;
  port: number;
}

/**
 * `brimlet simulate` serving one device of `template` on a free loopback port, from a fleet file so
 * that it can carry faults. The tick is a day: values stay put, so the page and a direct read agree.
 */
function simulate(dir: string, template: string, faults: unknown[] = []): Promise<Simulated> {
  const file = path.join(dir, `${template}.json`);
  fs.writeFileSync(file, JSON.stringify({ seed: 7, tick: 86_400_000, devices: [{ name: template, template, tcp: '127.0.0.1:0', faults }] }));
  const child = spawn(engineBin(), ['simulate', '--fleet', file, '--json'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`brimlet simulate exited (${code})`)));
    readline.createInterface({ input: child.stdout! }).on('line', (line) => {
      const ready = JSON.parse(line);
      if (ready.event === 'ready') resolve({ child, port: Number(String(ready.address).split(':').pop()) });
    });
  });
}

function stop(s: Simulated | undefined): void {
  s?.child.removeAllListeners('exit');
  s?.child.kill('SIGTERM');
}

// Three simulated devices polled at once from three tabs: a meter, a slow meter behind a delay fault,
// and an inverter that is stopped while it is polled.
describe.skipIf(announceSkipWithoutRealEngine())('one tab per device', () => {
  const dir = tempDir('brimlet-e2e-devices-');
  let engine: Engine;
  let meter: Simulated;
  let slow: Simulated;
  let inverter: Simulated;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: path.join(dir, 'data') });
    [meter, slow, inverter] = await Promise.all([
      simulate(dir, 'pm5560'),
      simulate(dir, 'sdm630', [{ kind: 'delay', ms: 300 }]),
      simulate(dir, 'sma-inverter'),
    ]);
    browser = await openApp(engine);
    page = browser.page;
    page.on('dialog', (d) => void d.accept());
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    [meter, slow, inverter].forEach(stop);
    expect(errors).toEqual([]);
  });

  const tabs = () => page.getByRole('tablist', { name: 'Devices' });
  const tab = (name: string) => tabs().getByRole('tab', { name: new RegExp(`${name}$`) });
  const deviceId = async (name: string) => (await tab(name).getAttribute('data-device'))!;
  const statusOf = async (name: string) => tab(name).locator('.device-dot').getAttribute('aria-label');
  const polls = async () => Number(/([\d,]+) polls/.exec((await page.locator('.status-bar').textContent()) ?? '')?.[1].replace(/,/g, '') ?? -1);
  const firstRow = () => page.locator('.upper-area .vt-row:not(.vt-head)').first();
  const cell = (i: number) => firstRow().locator('.vt-cell').nth(i).textContent();

  async function setUp(name: string, port: number, template: string | null) {
    await tab('Device \\d').last().dblclick();
    const rename = page.getByLabel('Device name');
    await rename.fill(name);
    await rename.press('Enter');
    if (template) await page.getByLabel('Blocks from template').selectOption(template);
    await page.getByLabel('Port', { exact: true }).fill(String(port));
    await page.getByLabel('Poll Interval (ms)').fill('100');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar').getByText('Connected', { exact: true }).waitFor();
  }

  /** The first row of the values table on view equals what the device answers on that tab's connection. */
  async function expectOwnValues(name: string, area: string) {
    await tab(name).click();
    await expect.poll(() => cell(4), { timeout: 10_000 }).toMatch(/^-?\d/);
    const [row, address, type, shown] = [await cell(0), Number(await cell(1)), await cell(3), await cell(4)];
    const tag = { name: row, address, type, register_area: area, scale: 1 };
    // The engine lends a connection to one call at a time: a read beside the page's polls may be refused.
    // The table shows four significant digits.
    const direct = async () => {
      const answer = (await api(engine, 'read_tags', { connection: await deviceId(name), tags: [tag] }).catch(() => null)) as { Float64: number }[] | null;
      const v = answer?.[0]?.Float64;
      return typeof v === 'number' ? Number(v.toPrecision(4)) : null;
    };
    await expect.poll(direct, { timeout: 10_000 }).toBe(Number(shown));
  }

  test('three devices poll at once, each tab showing its own device', async () => {
    await setUp('Meter', meter.port, null);
    await page.getByRole('button', { name: 'Add device' }).click();
    await setUp('Slow', slow.port, 'sdm630');
    await page.getByRole('button', { name: 'Add device' }).click();
    await setUp('Inverter', inverter.port, 'sma-inverter');
    expect(await tabs().getByRole('tab').allTextContents()).toEqual(['Meter', 'Slow', 'Inverter']);
    // Each device has its own engine connection.
    const names = ((await api(engine, 'list_connections')) as { name: string; state: string }[]).filter((c) => c.state === 'connected').map((c) => c.name);
    expect(names.sort()).toEqual([await deviceId('Meter'), await deviceId('Slow'), await deviceId('Inverter')].sort());

    await expectOwnValues('Meter', 'holding');
    expect(await cell(0)).toBe('Voltage_2999');
    await expectOwnValues('Slow', 'input');
    expect(await cell(0)).toMatch(/^Voltage_L1N/);
    await expectOwnValues('Inverter', 'holding');
    expect(await cell(0)).toMatch(/^DC_Voltage_A/);
    for (const name of ['Meter', 'Slow', 'Inverter']) expect(await statusOf(name)).toBe('Connected, polling');
  });

  test('a stopped device fails on its own tab while the others keep their rate', async () => {
    stop(inverter);
    await expect.poll(() => statusOf('Inverter'), { timeout: 10_000 }).toBe('Connected, not answering');

    // 100 ms polls: the meter keeps about ten a second; the slow one is held up by its own answers only.
    await tab('Meter').click();
    const meterBefore = await polls();
    await tab('Slow').click();
    const slowBefore = await polls();
    await page.waitForTimeout(2000);
    await tab('Meter').click();
    expect((await polls()) - meterBefore).toBeGreaterThanOrEqual(8);
    await tab('Slow').click();
    expect((await polls()) - slowBefore).toBeGreaterThanOrEqual(1);
    expect(await statusOf('Meter')).toBe('Connected, polling');
    expect(await statusOf('Slow')).toBe('Connected, polling');
    await expectOwnValues('Slow', 'input');
    await page.screenshot({ path: artifact('devices-three-tabs.png') });
  });

  test('split view shows two devices side by side, each with its own values', async () => {
    await tab('Meter').click();
    await tab('Slow').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Split: show beside' }).click();
    const panes = page.locator('.device-pane');
    await expect.poll(() => panes.count()).toBe(2);
    await expect.poll(() => panes.nth(0).locator('.vt-row:not(.vt-head)').first().locator('.vt-cell').first().textContent()).toBe('Voltage_2999');
    await expect.poll(() => panes.nth(1).locator('.vt-row:not(.vt-head)').first().locator('.vt-cell').first().textContent()).toMatch(/^Voltage_L1N/);
    await page.screenshot({ path: artifact('devices-split.png') });
    await page.getByRole('button', { name: 'Stop showing Slow beside' }).click();
    await expect.poll(() => panes.count()).toBe(0);
  });

  test("each tab's Comm Log holds its own device's lines, and Clear empties that device's only", async () => {
    const logOf = (scope: ReturnType<Page['locator']>) => scope.locator('.log-view');
    const infoLines = async (scope = page.locator('.main-column')) => {
      const info = logOf(scope).getByRole('button', { name: 'Info', exact: true });
      if ((await info.getAttribute('aria-pressed')) !== 'true') await info.click();
      return logOf(scope).locator('.log-msg').allTextContents();
    };
    const connecting = (port: number) => `Connecting to 127.0.0.1:${port}…`;
    await tab('Meter').click();
    await page.locator('.main-column').getByRole('tab', { name: 'Comm Log' }).click();
    await expect.poll(infoLines).toContain(connecting(meter.port));
    expect(await infoLines()).not.toContain(connecting(slow.port));
    await tab('Slow').click();
    await expect.poll(infoLines).toContain(connecting(slow.port));
    expect(await infoLines()).not.toContain(connecting(meter.port));

    await logOf(page.locator('.main-column')).getByRole('button', { name: 'Clear' }).click();
    await expect.poll(infoLines).not.toContain(connecting(slow.port));
    await tab('Meter').click();
    expect(await infoLines()).toContain(connecting(meter.port));

    // Split: each pane has its own lower view, showing its own device's lines.
    await tab('Slow').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Split: show beside' }).click();
    const panes = page.locator('.device-pane');
    await expect.poll(() => panes.count()).toBe(2);
    const pollLines = async (pane: number) => {
      const all = logOf(panes.nth(pane)).getByRole('button', { name: 'All', exact: true });
      if ((await all.getAttribute('aria-pressed')) !== 'true') await all.click();
      return (await logOf(panes.nth(pane)).locator('.log-msg').allTextContents()).filter((l) => l.startsWith('Poll #'));
    };
    for (const [pane, own, other] of [
      [0, 'Voltage_2999', 'Voltage_L1N'],
      [1, 'Voltage_L1N', 'Voltage_2999'],
    ] as const) {
      await expect.poll(async () => (await pollLines(pane)).length, { timeout: 10_000 }).toBeGreaterThan(0);
      const lines = await pollLines(pane);
      expect(lines.every((l) => l.includes(own) && !l.includes(other)), lines.join('\n')).toBe(true);
    }
    await panes.nth(0).getByRole('tab', { name: 'Traffic' }).click();
    const trafficOf = (pane: number) => panes.nth(pane).getByRole('button', { name: 'Clear all traffic' });
    await trafficOf(0).waitFor();
    expect(await panes.nth(1).locator('.log-view').count()).toBe(1);
    await panes.nth(1).getByRole('tab', { name: /^Trend/ }).click();
    await panes.nth(1).locator('.trend-view').waitFor();
    expect(await trafficOf(0).count()).toBe(1);
    expect(await panes.nth(0).locator('.trend-view').count()).toBe(0);
    await page.screenshot({ path: artifact('devices-split-lower-views.png') });
    // A pane's pcapng export holds its own device's packets only (Slow is not the first device).
    await panes.nth(1).getByRole('tab', { name: 'Traffic' }).click();
    const download = page.waitForEvent('download');
    await panes.nth(1).locator('.traffic-view').getByRole('button', { name: 'Export' }).click();
    await page.getByRole('menuitem', { name: 'Export pcapng' }).click();
    const fields = execFileSync('tshark', ['-r', (await (await download).path())!, '-T', 'fields', '-e', 'tcp.srcport', '-e', 'tcp.dstport']);
    const ports = new Set(fields.toString().split(/\s+/).filter(Boolean).map(Number));
    expect(ports.has(slow.port)).toBe(true);
    expect(ports.has(meter.port)).toBe(false);
    await panes.nth(0).getByRole('tab', { name: 'Comm Log' }).click();
    await page.getByRole('button', { name: 'Stop showing Slow beside' }).click();
    await expect.poll(() => panes.count()).toBe(0);
  });

  test('the keyboard moves along the tabs and moves a tab', async () => {
    await tab('Meter').focus();
    await page.keyboard.press('ArrowRight');
    expect(await tabs().getByRole('tab', { selected: true }).textContent()).toBe('Slow');
    await page.keyboard.press('Control+Shift+ArrowLeft');
    expect(await tabs().getByRole('tab').allTextContents()).toEqual(['Slow', 'Meter', 'Inverter']);
    await page.keyboard.press('Control+Shift+ArrowRight');
    expect(await tabs().getByRole('tab').allTextContents()).toEqual(['Meter', 'Slow', 'Inverter']);
  });

  test('a reload restores all three tabs with their settings, and they poll again', async () => {
    await page.reload();
    await tabs().waitFor();
    expect(await tabs().getByRole('tab').allTextContents()).toEqual(['Meter', 'Slow', 'Inverter']);
    // The engine still holds the connections: the restored tabs find them and poll them.
    await tab('Meter').click();
    await expect.poll(() => cell(4), { timeout: 10_000 }).toMatch(/^-?\d/);
    expect(await cell(0)).toBe('Voltage_2999');
    await tab('Slow').click();
    await expect.poll(() => cell(0)).toMatch(/^Voltage_L1N/);
    expect(await page.getByLabel('Port', { exact: true }).inputValue()).toBe(String(slow.port));
    await expectOwnValues('Slow', 'input');
  });

  test('the stored workspace is a file `brimlet poll` reads', async () => {
    const stored = JSON.parse(((await api(engine, 'storage_get_all')) as Record<string, string>)['brimlet-workspace']);
    expect(stored.devices.map((d: { name: string }) => d.name)).toEqual(['Meter', 'Slow', 'Inverter']);
    // Without the stopped inverter: brimlet poll gives up on a device it cannot reach.
    const file = path.join(dir, 'workspace.json');
    fs.writeFileSync(file, JSON.stringify({ ...stored, devices: stored.devices.slice(0, 2) }));
    const out = await new Promise<string>((resolve, reject) => {
      const child = spawn(engineBin(), ['poll', file, '--count', '1', '--format', 'jsonl'], { stdio: ['ignore', 'pipe', 'pipe'] });
      let text = '';
      let err = '';
      child.stdout.on('data', (d) => (text += d));
      child.stderr.on('data', (d) => (err += d));
      child.on('exit', (code) => (code === 0 ? resolve(text) : reject(new Error(`brimlet poll exited ${code}: ${err}`))));
    });
    const lines = out.trim().split('\n').map((l) => JSON.parse(l));
    expect(lines.map((l) => l.device).sort()).toEqual(['Meter', 'Slow']);
  });
});
