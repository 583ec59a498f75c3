#!/usr/bin/env node
// Frame-time benchmark of the master workspace under load: 2,000 tags polled every 100 ms in a
// 1280x800 page. Reports the median and 95th-percentile frame time over the measuring window and
// the JS heap (after a forced collection) at the start and after the soak time. With `--view trend`
// the first eight tags are trended in the 5-minute window, their values change on every poll, and
// the measurement starts once the window is full (`--warmup-s`, 305 s by default for that view).
//
//   BRIMLET_BIN=build/brimlet node bench/ui-frame-time.mjs            # starts its own engine + slave
//   BRIMLET_URL='http://127.0.0.1:PORT/#token=T' node bench/ui-frame-time.mjs   # a running engine
//
// Options: --measure-s 60 (frame-time window), --soak-min 10 (heap after), --view traffic|log|trend
// (lower view shown while measuring), --interval-ms 100, --tags 2000, --warmup-s (before measuring),
// --json (one JSON line only).
import { api, launchBrowser, startEngine, startSlave, tempDir } from '../e2e/harness.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : dflt;
};
const measureS = Number(opt('measure-s', 60));
const soakMin = Number(opt('soak-min', 10));
const view = opt('view', 'traffic');
const intervalMs = Number(opt('interval-ms', 100));
const tagCount = Number(opt('tags', 2000));
const TRENDED = 8;
const trend = view === 'trend';
const warmupS = Number(opt('warmup-s', trend ? 305 : 3));
const jsonOnly = argv.includes('--json');
const say = (...a) => jsonOnly || console.log(...a);

// Blocks of 100 uint16 registers with one register between them: every block is its own read
// request (a device accepts at most 125 registers per request) and the engine sends 20 per poll.
const BLOCK = 100;
function blocksCsv(count) {
  const lines = ['name,address,quantity,type,area'];
  for (let b = 0, left = count; left > 0; b++, left -= BLOCK) {
    lines.push(`B${String(b).padStart(2, '0')},${b * (BLOCK + 1)},${Math.min(BLOCK, left)},uint16,holding`);
  }
  return lines.join('\n');
}

function engineFromUrl(url) {
  const m = /^(http:\/\/[^/]+\/)#token=(\S+)$/.exec(url);
  if (!m) throw new Error(`BRIMLET_URL must look like http://127.0.0.1:PORT/#token=TOKEN, got ${url}`);
  return { url, base: m[1], token: m[2], stop: async () => {} };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return +(usedSize / 1048576).toFixed(1);
}

async function main() {
  let engine;
  if (process.env.BRIMLET_URL) engine = engineFromUrl(process.env.BRIMLET_URL);
  else if (process.env.BRIMLET_BIN) engine = await startEngine({ dataDir: tempDir('brimlet-bench-') });
  else throw new Error('set BRIMLET_BIN (a built brimlet) or BRIMLET_URL (a running one)');

  const slavePort = process.env.SLAVE_PORT ? Number(process.env.SLAVE_PORT) : await startSlave(engine, 4000);
  const browser = await launchBrowser({ width: 1280, height: 800 });
  const { page, context } = browser;
  let writer = null;
  try {
    await page.goto(engine.url);
    await page.getByText('Read Blocks').waitFor();

    const chooser = page.waitForEvent('filechooser');
    await page.getByTitle('Import CSV').click();
    await (await chooser).setFiles({ name: 'bench.csv', mimeType: 'text/csv', buffer: Buffer.from(blocksCsv(tagCount)) });
    await page.getByText(`Imported ${Math.ceil(tagCount / BLOCK)} blocks from CSV`).waitFor();

    await page.getByLabel('Port', { exact: true }).fill(String(slavePort));
    await page.getByLabel('Poll Interval (ms)').fill(String(intervalMs));
    const tabs = { log: 'Comm Log', traffic: 'Traffic', trend: 'Trend' };
    await page.getByRole('tab', { name: tabs[view] ?? 'Traffic' }).click();
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();

    if (trend) {
      for (let r = 0; r < TRENDED; r++) {
        await page.locator('.vt-row', { hasText: `B00_${String(r).padStart(3, '0')}` }).getByRole('button', { name: 'Add' }).click();
      }
      await page.getByRole('button', { name: '5m' }).click();
      await page.getByRole('img', { name: 'Trend chart showing live data' }).waitFor();
    }

    // Keep values moving so every poll changes what the table shows (and what the trend samples).
    const moving = trend ? TRENDED : 5;
    let tick = 0;
    writer = setInterval(() => {
      tick++;
      for (let r = 0; r < moving; r++) api(engine, 'slave_write_register', { address: r, value: (tick * 7 + r * 50) & 0xffff }).catch(() => {});
    }, intervalMs);

    const cdp = await context.newCDPSession(page);
    say(`warming up for ${warmupS} s…`);
    await page.waitForTimeout(warmupS * 1000);
    const heapStart = await heapMb(cdp);
    const pollsBefore = await page.evaluate(() => document.querySelector('.status-bar')?.textContent ?? '');

    say(`measuring frame times for ${measureS} s (${tagCount} tags every ${intervalMs} ms, ${view} view)…`);
    const frames = await page.evaluate(
      (ms) =>
        new Promise((resolve) => {
          const deltas = [];
          let last = performance.now();
          const end = last + ms;
          const step = (t) => {
            deltas.push(t - last);
            last = t;
            if (t < end) requestAnimationFrame(step);
            else resolve(deltas);
          };
          requestAnimationFrame(step);
        }),
      measureS * 1000,
    );
    const sorted = frames.slice(1).sort((a, b) => a - b);
    const pollsAfter = await page.evaluate(() => document.querySelector('.status-bar')?.textContent ?? '');

    let heapSoak = null;
    if (soakMin > 0) {
      const remaining = soakMin * 60 - measureS - warmupS;
      say(`soaking for ${Math.max(0, remaining)} s more before reading the heap…`);
      if (remaining > 0) await page.waitForTimeout(remaining * 1000);
      heapSoak = await heapMb(cdp);
    }

    const trendPoints = trend ? await page.getByRole('img', { name: 'Trend chart showing live data' }).getAttribute('data-points') : null;
    const result = {
      tags: tagCount,
      trendPointsDrawn: trendPoints,
      intervalMs,
      view,
      frames: sorted.length,
      medianFrameMs: +percentile(sorted, 50).toFixed(2),
      p95FrameMs: +percentile(sorted, 95).toFixed(2),
      maxFrameMs: +sorted[sorted.length - 1].toFixed(2),
      heapStartMb: heapStart,
      heapAfterSoakMb: heapSoak,
      soakMinutes: soakMin,
      statusBefore: pollsBefore.trim(),
      statusAfter: pollsAfter.trim(),
    };
    if (jsonOnly) console.log(JSON.stringify(result));
    else {
      console.log(`frames: ${result.frames}, median ${result.medianFrameMs} ms, p95 ${result.p95FrameMs} ms, max ${result.maxFrameMs} ms`);
      if (trend) console.log(`points per trended line at the end: ${trendPoints}`);
      console.log(`JS heap: ${heapStart} MB at start${heapSoak !== null ? `, ${heapSoak} MB after ${soakMin} min` : ''}`);
      console.log(`status bar: "${result.statusBefore}" -> "${result.statusAfter}"`);
    }
  } finally {
    if (writer) clearInterval(writer);
    await browser.close();
    await engine.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
