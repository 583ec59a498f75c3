import http from 'node:http';
import net from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { api, closeBrowser, launchBrowser, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { announceSkip } from './env';

/**
 * A front door to the engine on its own loopback port: it serves the page's files from the engine,
 * but while shut it drops every connection to /ipc unanswered, as if no engine listened there.
 * Host and Origin are rewritten to the engine's own, which it checks.
 */
async function startGate(engine: Engine) {
  const target = new URL(engine.base);
  let open = false;
  const sockets = new Set<net.Socket>();
  const server = http.createServer((req, res) => {
    if (!open && req.url!.startsWith('/ipc')) return req.socket.destroy();
    const up = http.request({ host: target.hostname, port: target.port, path: req.url, method: req.method, headers: { ...req.headers, host: target.host } }, (r) => {
      res.writeHead(r.statusCode!, r.headers);
      r.pipe(res);
    });
    req.pipe(up);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.on('upgrade', (req, socket: net.Socket, head) => {
    if (!open) return socket.destroy();
    const up = net.connect(Number(target.port), target.hostname, () => {
      const headers = { ...req.headers, host: target.host, origin: target.origin };
      up.write(`${req.method} ${req.url} HTTP/1.1\r\n${Object.entries(headers).map(([k, v]) => `${k}: ${v}`).join('\r\n')}\r\n\r\n`);
      up.write(head);
      socket.pipe(up).pipe(socket);
    });
    for (const s of [socket, up]) s.on('error', () => socket.destroy());
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as net.AddressInfo).port;
  return {
    url: `http://127.0.0.1:${port}/#token=${engine.token}`,
    host: `127.0.0.1:${port}`,
    open: () => {
      open = true;
    },
    close: () =>
      new Promise<void>((r) => {
        for (const s of sockets) s.destroy();
        server.close(() => r());
      }),
  };
}

// Start-up when the engine cannot be reached or its stored data is partly unreadable.
describe.skipIf(announceSkip())('start-up', () => {
  let engine: Engine;
  let browser: Browser;

  beforeAll(async () => {
    engine = await startEngine({ dataDir: tempDir('brimlet-e2e-startup-') });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    expect(errors).toEqual([]);
  });

  const failureView = () => browser.page.getByRole('alert');

  test('a wrong token shows the failure view with its reason instead of a blank window', async () => {
    const { page } = browser;
    await page.goto(`${engine.base}#token=not-the-token`);
    await failureView().getByText('Cannot connect to the engine').waitFor();
    await failureView().getByText('the access token was refused').waitFor();
    await page.getByRole('button', { name: 'Try again' }).click();
    await failureView().getByText('the access token was refused').waitFor();
    expect(await page.getByText('Read Blocks').count()).toBe(0);
  });

  test('with no engine at the address the page says so, and comes up once the engine answers', async () => {
    const { page } = browser;
    const gate = await startGate(engine);
    try {
      await page.goto(gate.url);
      await failureView().getByText(`cannot reach the engine at ${gate.host}`).waitFor();
      await page.getByRole('button', { name: 'Try again' }).click();
      await failureView().getByText(`cannot reach the engine at ${gate.host}`).waitFor();

      gate.open();
      await page.getByText('Read Blocks').waitFor();
      expect(await failureView().count()).toBe(0);
    } finally {
      await page.goto('about:blank');
      await gate.close();
    }
  });

  test('unreadable elements of the stored profile list are skipped and the others offered', async () => {
    const { page } = browser;
    const profile = (name: string) => ({
      name,
      transport: 'tcp',
      tcp: { host: '127.0.0.1', port: 1502, unitId: 1, pollInterval: 1000 },
      rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1 },
      blocks: [{ name: 'T', address: 0, quantity: 2, type: 'uint16', area: 'holding' }],
    });
    const stored = [null, profile('Plant A'), { name: 'half', transport: 'tcp' }, 'x', profile('Plant B')];
    await api(engine, 'storage_set', { key: 'brimlet-conn-profiles', value: JSON.stringify(stored) });
    await page.goto(engine.url);
    const select = page.getByLabel('Connection profile');
    await select.waitFor();
    expect(await select.locator('option').allTextContents()).toEqual(['-- NEW --', 'Plant A', 'Plant B']);
    await select.selectOption('Plant B');
    expect(await page.getByLabel('Port', { exact: true }).inputValue()).toBe('1502');
  });
});
