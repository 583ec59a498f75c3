// Shared by the end-to-end tests and the frame-time benchmark: start a real engine, talk to its
// HTTP API, and drive Debian's chromium through playwright-core.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const engineBin = () => process.env.BRIMLET_BIN || '';

const here = path.dirname(fileURLToPath(import.meta.url));
/** Screenshots go under the repository's build/ directory. */
export const artifactsDir = path.resolve(here, '../../build/ui-artifacts');

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/**
 * Starts `brimlet --headless` on a free loopback port (or `listen`) and waits for its address line.
 * Resolves with the page URL, the token, a stop function and `nextLine`, which waits for a further
 * line on standard output (a restarted engine prints its address again).
 */
export function startEngine({ dataDir, bin = engineBin(), timeoutMs = 20_000, listen = '127.0.0.1:0', args = [], env = {} }) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, ['--headless', '--listen', listen, '--data-dir', dataDir, ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...env },
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`engine printed no address within ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`engine exited (${code}) before printing its address\n${stderr}`));
    });
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^Brimlet UI: (http:\/\/127\.0\.0\.1:(\d+)\/)#token=(\S+)$/.exec(line.trim());
      if (!m) {
        child.kill('SIGKILL');
        reject(new Error(`unexpected first line: ${line}`));
        return;
      }
      child.removeAllListeners('exit');
      const exited = new Promise((r) => child.once('exit', r));
      const later = [];
      const waiting = [];
      lines.on('line', (l) => (waiting.length > 0 ? waiting.shift()(l) : later.push(l)));
      resolve({
        nextLine: () => (later.length > 0 ? Promise.resolve(later.shift()) : new Promise((r) => waiting.push(r))),
        url: `${m[1]}#token=${m[3]}`,
        base: m[1],
        token: m[3],
        pid: child.pid,
        stop: async () => {
          if (child.exitCode === null) child.kill('SIGTERM');
          await exited;
        },
      });
    });
  });
}

/** Invokes an engine command over POST /api/<cmd>; resolves with "ok", rejects with "error". */
export async function api(engine, cmd, body = {}) {
  const res = await fetch(`${engine.base}api/${cmd}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${engine.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${cmd}: HTTP ${res.status} ${json.error ?? ''}`);
  return json.ok;
}

/** A loopback port that was free a moment ago (the slave binds it right after). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function startSlave(engine, registerCount = 4000) {
  const port = await freePort();
  await api(engine, 'slave_start', { config: { bind_addr: '127.0.0.1', port, register_count: registerCount } });
  return port;
}

/**
 * A slow line in front of a TCP server on loopback: every reply reaches the client `delayMs` late, as
 * on a serial line at a low baud rate. Resolves with the port to connect to and a close function.
 */
export function startSlowLink(targetPort, delayMs) {
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => {
        sockets.delete(s);
        client.destroy();
        upstream.destroy();
      });
    }
    client.on('data', (d) => upstream.write(d));
    upstream.on('data', (d) => setTimeout(() => client.writable && client.write(d), delayMs));
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        close: () =>
          new Promise((r) => {
            for (const s of sockets) s.destroy();
            server.close(() => r());
          }),
      }),
    );
  });
}

/**
 * A Modbus TCP device on loopback whose every read of holding registers is answered by
 * `answer(start, count)`: an array of register values, an exception code (a number), or null for no
 * answer at all. Resolves with its port and a close function.
 */
export function startScriptedDevice(answer) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
    let pending = Buffer.alloc(0);
    socket.on('data', (data) => {
      pending = Buffer.concat([pending, data]);
      // MBAP header: transaction id, protocol id, length (of unit id + PDU), unit id.
      while (pending.length >= 7 && pending.length >= 6 + pending.readUInt16BE(4)) {
        const frame = pending.subarray(0, 6 + pending.readUInt16BE(4));
        pending = pending.subarray(frame.length);
        const fn = frame[7];
        const reply = fn === 3 ? answer(frame.readUInt16BE(8), frame.readUInt16BE(10)) : 1;
        if (reply === null) continue;
        const pdu = Array.isArray(reply)
          ? Buffer.concat([Buffer.from([fn, reply.length * 2]), Buffer.from(reply.flatMap((v) => [v >> 8, v & 0xff]))])
          : Buffer.from([fn | 0x80, reply]);
        const head = Buffer.alloc(7);
        frame.copy(head, 0, 0, 4);
        head.writeUInt16BE(pdu.length + 1, 4);
        head[6] = frame[6];
        socket.write(Buffer.concat([head, pdu]));
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        close: () =>
          new Promise((r) => {
            for (const s of sockets) s.destroy();
            server.close(() => r());
          }),
      }),
    );
  });
}

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** A headless chromium with a fresh profile directory; never downloads a browser. */
export async function launchBrowser({ width = 1280, height = 800, colorScheme = 'dark' } = {}) {
  const profile = tempDir('brimlet-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', ...CHROMIUM_FLAGS],
    viewport: { width, height },
    colorScheme,
    acceptDownloads: true,
  });
  context.setDefaultTimeout(10_000);
  const page = context.pages()[0] ?? (await context.newPage());
  // Uncaught exceptions in the page are faults whatever the test checks.
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return {
    context,
    page,
    pageErrors,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A browser on the interface of `engine`, once the page shows it; `prepare` runs before the page
 * loads (to route its requests).
 */
export async function openApp(engine, prepare) {
  const browser = await launchBrowser();
  await prepare?.(browser.page);
  await browser.page.goto(engine.url);
  await browser.page.getByText('Read Blocks').waitFor();
  return browser;
}

/** Closes the browser, if there is one; returns the uncaught exceptions its page met. */
export async function closeBrowser(browser) {
  const errors = browser?.pageErrors ?? [];
  await browser?.close();
  return errors;
}

/** Words of a big-endian float32 ("AB CD" word order). */
export function float32Words(value) {
  const view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, value);
  return [view.getUint16(0), view.getUint16(2)];
}
