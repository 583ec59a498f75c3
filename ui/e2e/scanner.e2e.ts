import { spawn, type ChildProcess } from 'node:child_process';
import readline from 'node:readline';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { api, closeBrowser, openApp, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkipWithoutRealEngine, artifact } from './env';

const logLine = (page: Page, text: string) => page.locator('.log-msg', { hasText: text });

// The scan of 127.0.0 finds the engine's own slave listening on 127.0.0.1:502 (the tests run as root).
describe.skipIf(announceSkipWithoutRealEngine())('network scan', () => {
  let engine: Engine;
  let browser: Browser;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-netscan-') });
    await api(engine, 'slave_start', { config: { bind_addr: '127.0.0.1', port: 502, register_count: 10 } });
    browser = await openApp(engine);
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  test('finds the slave on 127.0.0.1 and picking it fills the host field', async () => {
    const { page } = browser;
    const scan = page.getByRole('button', { name: 'Scan', exact: true });
    expect(await scan.isDisabled()).toBe(true);
    await page.getByLabel('IP Address').fill('10.9.8.7');

    await page.getByLabel('Subnet').fill('127.0');
    await scan.click();
    await logLine(page, 'Scan failed: Invalid subnet, expected e.g. 192.168.1').waitFor();

    await page.getByLabel('Subnet').fill('127.0.0');
    await scan.click();
    await logLine(page, 'Scan complete: 1 devices found on port 502').waitFor();
    expect(await logLine(page, 'Scanning 127.0.0.0/24 on port 502...').count()).toBe(1);
    const host = page.getByRole('list', { name: 'Hosts with port 502 open' }).getByRole('button');
    expect(await host.textContent()).toBe('127.0.0.1unknown');
    await page.locator('.sidebar').screenshot({ path: artifact('network-scan.png') });

    await host.click();
    expect(await page.getByLabel('IP Address').inputValue()).toBe('127.0.0.1');
    await logLine(page, 'Selected 127.0.0.1').waitFor();
  });
});

/**
 * A pseudo-terminal nobody answers on: every probe of a bus scan there waits out its time limit.
 * What the master writes to it comes out on socat's standard output, so the test sees the probes.
 */
interface SilentLine {
  path: string;
  proc: ChildProcess;
  /** Resolves once these bytes have been written to the line. */
  written(bytes: number[]): Promise<void>;
}

function silentLine(): Promise<SilentLine> {
  return new Promise((resolve, reject) => {
    const proc = spawn('socat', ['-d', '-d', 'pty,raw,echo=0', '-'], { stdio: ['pipe', 'pipe', 'pipe'] });
    proc.on('error', reject);
    let seen = Buffer.alloc(0);
    const waiting: { bytes: Buffer; done: () => void }[] = [];
    proc.stdout!.on('data', (chunk: Buffer) => {
      seen = Buffer.concat([seen, chunk]);
      for (const w of [...waiting]) {
        if (!seen.includes(w.bytes)) continue;
        waiting.splice(waiting.indexOf(w), 1);
        w.done();
      }
    });
    const written = (bytes: number[]) =>
      new Promise<void>((done) => {
        const b = Buffer.from(bytes);
        if (seen.includes(b)) done();
        else waiting.push({ bytes: b, done });
      });
    readline.createInterface({ input: proc.stderr! }).on('line', (line) => {
      const m = /PTY is (\S+)/.exec(line);
      if (m) resolve({ path: m[1], proc, written });
    });
  });
}

// Bus scans over the engine's virtual RTU slave (which answers every unit id) and over a silent line.
describe.skipIf(announceSkipWithoutRealEngine())('bus scanner', () => {
  let engine: Engine;
  let browser: Browser;
  let page: Page;
  let slavePath: string;
  let silent: SilentLine;
  const sent: { cmd: string; args?: Record<string, unknown> }[] = [];

  // The operating system lists no pseudo-terminals as serial ports; the engine's answer to the port
  // listing is widened with the two test lines, as if they were adapters. Pages route WebSockets only
  // on their main thread, so the page is made to keep its socket there.
  async function routeWire(p: Page): Promise<void> {
    await p.addInitScript(() => Object.defineProperty(window, 'Worker', { value: undefined }));
    await p.routeWebSocket(/\/ipc/, (ws) => {
      const server = ws.connectToServer();
      const listings = new Set<number>();
      ws.onMessage((text) => {
        const msg = JSON.parse(String(text));
        sent.push({ cmd: msg.cmd, args: msg.args });
        if (msg.cmd === 'list_serial_ports') listings.add(msg.id);
        server.send(text);
      });
      server.onMessage((text) => {
        const msg = JSON.parse(String(text));
        if (listings.delete(msg.id) && Array.isArray(msg.ok)) ws.send(JSON.stringify({ ...msg, ok: [...msg.ok, slavePath, silent.path] }));
        else ws.send(text);
      });
    });
  }

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-busscan-') });
    slavePath = String(await api(engine, 'slave_start_rtu_virtual', { registerCount: 10 }));
    await api(engine, 'slave_write_register', { address: 0, value: 4660 });
    silent = await silentLine();
    browser = await openApp(engine, routeWire);
    page = browser.page;
    await page.getByRole('button', { name: 'RTU', exact: true }).click();
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    silent?.proc.kill();
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const connectTo = async (port: string) => {
    await page.getByLabel('Port', { exact: true }).selectOption(port);
    await page.getByRole('button', { name: 'Connect RTU' }).click();
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();
  };
  const idRange = async (start: string, end: string) => {
    await page.getByLabel('Start ID').fill(start);
    await page.getByLabel('End ID').fill(end);
  };

  test('lists the units that answer and reconnects with the one picked', async () => {
    await page.getByLabel('Timeout (ms)').fill('300');
    await connectTo(slavePath);
    await page.getByRole('button', { name: 'Expand bus scanner' }).click();
    await idRange('1', '3');
    await page.getByRole('button', { name: 'Scan Bus' }).click();
    await logLine(page, 'Bus scan complete: 3 device(s) found').waitFor();
    expect(await logLine(page, 'Scanning bus IDs 1–3 (reg 0, holding)…').count()).toBe(1);
    const rows = page.locator('.bus-results tbody tr');
    expect(await rows.allTextContents()).toEqual(['146600x1234', '246600x1234', '346600x1234']);
    await page.locator('.sidebar').screenshot({ path: artifact('bus-scan.png') });

    sent.length = 0;
    await rows.nth(2).click();
    await logLine(page, 'Selected Unit ID 3 — reconnecting…').waitFor();
    await expect.poll(() => sent.find((m) => m.cmd === 'connect_rtu')?.args?.unitId).toBe(3);
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();
    expect(await page.getByLabel('Unit ID').inputValue()).toBe('3');
  });

  test('"Stop Scan" leaves the panel disconnected and quiet', async () => {
    await page.getByRole('button', { name: 'Disconnect' }).first().click();
    await page.locator('.status-bar', { hasText: 'Disconnected' }).waitFor();
    // Polls slower than the 300 ms time-out do not overlap, so no "Not connected" comes before the scan.
    await page.getByLabel('Poll (ms)').fill('400');
    await connectTo(silent.path);
    await idRange('1', '247');
    await page.getByRole('button', { name: 'Scan Bus' }).click();
    const stop = page.getByRole('button', { name: 'Stop Scan' });
    expect(await stop.evaluate((b) => getComputedStyle(b).backgroundColor)).toBe('rgb(192, 57, 43)');
    expect(await page.getByLabel('Start ID').isDisabled()).toBe(true);
    // The probe of unit 1 (read holding register 0, quantity 1) is on the line: the scan runs.
    await silent.written([0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0a]);
    await stop.click();

    await logLine(page, 'Bus scan stopped: 0 device(s) found — connection closed').waitFor();
    await page.locator('.status-bar', { hasText: 'Disconnected' }).waitFor();
    expect(await page.getByText('Bus Scanner').count()).toBe(0);
    // Quiet: across more than two poll intervals the master sends and logs nothing more (the page
    // still reads back the engine's running slave, whatever workspace is shown).
    // The log is a virtual list: the rows it renders may shift by one, so the newest ones are compared.
    const newest = async () => (await page.locator('.log-msg').allTextContents()).slice(-10);
    const lines = await newest();
    sent.length = 0;
    await page.waitForTimeout(1200);
    expect(sent.map((m) => m.cmd).filter((cmd) => !cmd.startsWith('slave_'))).toEqual([]);
    expect(await newest()).toEqual(lines);
    expect(await logLine(page, 'Not connected').count()).toBe(0);
  });
});
