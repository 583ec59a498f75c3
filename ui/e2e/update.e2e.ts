import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, engineBin, freePort, launchBrowser, startEngine, tempDir, type Browser, type Engine } from './harness.mjs';
import { artifact, skipReason } from './env';

// brimlet with the updater's endpoint and key taken from the environment (tests/update/testbed).
const testbed = process.env.BRIMLET_UPDATE_TESTBED || path.join(path.dirname(engineBin()), 'tests/update/brimlet-update-testbed');

function updateSkipReason(): string | null {
  const base = skipReason();
  if (base) return base;
  if (!fs.existsSync(testbed)) return `${testbed} is missing: skipping the update test (build the brimlet_update_testbed target)`;
  try {
    execFileSync('minisign', ['-v'], { stdio: 'ignore' });
  } catch {
    return 'minisign is missing: skipping the update test';
  }
  return null;
}
const skip = updateSkipReason();
if (skip) console.warn(skip);

/** A loopback update server offering one version; the file it serves can be spoilt once. */
async function updateServer(file: Buffer, signature: string) {
  let installed = false;
  let spoilNext = false;
  let port = 0;
  const server = http.createServer((req, res) => {
    if (req.url?.startsWith('/update/')) {
      if (installed) {
        res.writeHead(204).end();
        return;
      }
      const answer = { version: '9.9.9', notes: 'Test release', pub_date: '2024-05-01T12:00:00Z', url: `http://127.0.0.1:${port}/files/brimlet`, signature };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
    } else if (req.url === '/files/brimlet') {
      const body = spoilNext ? Buffer.concat([file.subarray(0, file.length - 1), Buffer.from([file[file.length - 1] ^ 1])]) : file;
      if (!spoilNext) installed = true;
      spoilNext = false;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
      // In eight parts 50 ms apart, as a download over a real network comes: the page then has the
      // time to show several steps of its progress, however fast loopback is.
      const part = Math.ceil(body.length / 8);
      const send = (from: number) => {
        if (from >= body.length) return void res.end();
        res.write(body.subarray(from, from + part));
        setTimeout(() => send(from + part), 50);
      };
      send(0);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  port = (server.address() as { port: number }).port;
  return { url: `http://127.0.0.1:${port}`, spoilNextDownload: () => (spoilNext = true), close: () => new Promise((r) => server.close(r)) };
}

// Offered by a loopback endpoint, downloaded with progress, installed into a temporary copy of the
// executable (never build/brimlet), then the program restarts as the new version.
describe.skipIf(skip !== null)('update prompt', () => {
  const dir = tempDir('brimlet-e2e-update-');
  const exe = path.join(dir, 'brimlet');
  let newProgram: Buffer;
  let server: Awaited<ReturnType<typeof updateServer>>;
  let engine: Engine;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    fs.copyFileSync(testbed, exe);
    fs.chmodSync(exe, 0o755);
    // The "new version": the same program with a marker appended, signed with a key made here.
    newProgram = Buffer.concat([fs.readFileSync(testbed), Buffer.from('\nbrimlet e2e update marker\n')]);
    const newFile = path.join(dir, 'brimlet-new');
    fs.writeFileSync(newFile, newProgram);
    const pub = path.join(dir, 'test.pub');
    const key = path.join(dir, 'test.key');
    execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
    execFileSync('minisign', ['-S', '-W', '-s', key, '-m', newFile, '-t', 'brimlet 9.9.9 test'], { stdio: 'ignore' });
    server = await updateServer(newProgram, fs.readFileSync(`${newFile}.minisig`, 'utf8'));

    // A fixed address and token, so that the page reconnects to the restarted program.
    const listen = `127.0.0.1:${await freePort()}`;
    engine = await startEngine({
      dataDir: path.join(dir, 'data'),
      bin: exe,
      listen,
      args: ['--token', 'e2e-update-token'],
      env: { BRIMLET_TESTBED_UPDATE_ENDPOINT: server.url, BRIMLET_TESTBED_UPDATE_PUBKEY: fs.readFileSync(pub).toString('base64') },
    });
    browser = await launchBrowser();
    page = browser.page;
  });
  afterAll(async () => {
    const errors = await closeBrowser(browser);
    await engine?.stop();
    await server?.close();
    fs.rmSync(dir, { recursive: true, force: true });
    expect(errors).toEqual([]);
  });

  test('offered at start; a spoilt download fails visibly; the real one installs with progress and restarts', async () => {
    await page.goto(engine.url);
    const banner = page.getByRole('status').filter({ hasText: 'Update available: v9.9.9' });
    await banner.waitFor();
    await page.getByRole('button', { name: 'Update available: v9.9.9' }).waitFor();
    await page.screenshot({ path: artifact('update-offered.png') });

    server.spoilNextDownload();
    await banner.getByRole('button', { name: 'Update to version 9.9.9' }).click();
    await banner.getByText(/^ ?Update failed: /).waitFor();
    expect(fs.readFileSync(exe).equals(fs.readFileSync(testbed))).toBe(true);

    // Every text the banner's button shows from here on, kept outside the page, which reloads.
    const texts: string[] = [];
    await page.exposeFunction('noteButtonText', (t: string) => texts[texts.length - 1] !== t && texts.push(t));
    await page.evaluate(() => {
      const note = (window as unknown as { noteButtonText: (t: string) => void }).noteButtonText;
      (window as unknown as { beforeRestart: boolean }).beforeRestart = true;
      new MutationObserver(() => {
        const t = document.querySelector('.update-banner .btn.accent')?.textContent;
        if (t) note(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await banner.getByRole('button', { name: 'Update to version 9.9.9' }).click();
    expect(await engine.nextLine()).toBe(`Brimlet UI: ${engine.url}`);

    // The installed program is the new one, in the temporary copy only.
    expect(fs.readFileSync(exe).equals(newProgram)).toBe(true);
    // The page reloads from the restarted program, which finds nothing newer.
    await page.waitForFunction(() => !('beforeRestart' in window));
    await page.getByText('Read Blocks').waitFor();
    expect(await page.locator('.update-banner').count()).toBe(0);

    // Progress comes in batches of events, so the page need not draw every step (nor 100 %).
    const percents = texts.filter((t) => /^Downloading\.\.\. \d+%$/.test(t)).map((t) => Number(/(\d+)%/.exec(t)![1]));
    expect(percents.length).toBeGreaterThan(2);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(percents.at(-1)).toBeLessThanOrEqual(100);
    expect(texts.filter((t) => !t.endsWith('%'))).toEqual(['Downloading...', 'Installing…', 'Restarting…']);
  });
});
