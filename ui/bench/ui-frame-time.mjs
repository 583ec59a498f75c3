#!/usr/bin/env node
// Frame-time benchmark of a workspace under load in a 1280x800 page. Reports the median and
// 95th-percentile frame time over the measuring window and the JS heap (after a forced collection)
// at the start and after the soak time.
//
// --workspace master (default): 2,000 tags polled every 100 ms. With `--view trend` the first eight
//   tags are trended in the 5-minute window, their values change on every poll, and the measurement
//   starts once the window is full (`--warmup-s`, 305 s by default for that view).
// --workspace slave: a slave of 65,535 registers read back every 500 ms, with the SMA inverter
//   template simulated at a 100 ms tick (`--interval-ms`), the profile table and the activity log
//   shown.
// --workspace devices: `--devices` 20 device tabs, each polling its own 100 registers every 100 ms
//   on a connection of its own, from the slave of a second engine process (so the measured engine
//   only polls); the first tab's values table and Traffic view are shown, the others only in their
//   tabs' status dots. Also reports the engine's CPU time over the measuring window, as a share of
//   one core, and then that of the peer: one mbpoll process per device polling the same registers.
//
//   BRIMLET_BIN=build/brimlet node bench/ui-frame-time.mjs            # starts its own engine + slave
//   BRIMLET_URL='http://127.0.0.1:PORT/#token=T' node bench/ui-frame-time.mjs   # a running engine
//
// Options: --workspace master|slave, --measure-s 60 (frame-time window), --soak-min 10 (heap after),
// --view traffic|log|trend (lower view shown while measuring; the slave workspace uses log),
// --interval-ms 100 (poll or tick), --tags 2000, --warmup-s (before measuring), --json (one JSON line).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { api, freePort, launchBrowser, startEngine, startSlave, tempDir } from '../e2e/harness.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : dflt;
};
const measureS = Number(opt('measure-s', 60));
const soakMin = Number(opt('soak-min', 10));
const workspace = opt('workspace', 'master');
const view = opt('view', workspace === 'slave' ? 'log' : 'traffic');
const intervalMs = Number(opt('interval-ms', 100));
const tagCount = Number(opt('tags', 2000));
const deviceCount = Number(opt('devices', 20));
const DEVICE_REGISTERS = 100;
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

/** The master workspace polling the engine's slave; answers a function that ends the load. */
async function loadMaster(page, engine) {
  const slavePort = process.env.SLAVE_PORT ? Number(process.env.SLAVE_PORT) : await startSlave(engine, 4000);
  // The import asks before it replaces the default blocks.
  page.on('dialog', (d) => void d.accept());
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
  const writer = setInterval(() => {
    tick++;
    for (let r = 0; r < moving; r++) api(engine, 'slave_write_register', { address: r, value: (tick * 7 + r * 50) & 0xffff }).catch(() => {});
  }, intervalMs);
  return () => clearInterval(writer);
}

/** `--devices` tabs opened from one workspace file, each connected to the slave with 100 registers of its own. */
async function loadDevices(page, engine) {
  const slaveEngine = await startEngine({ dataDir: tempDir('brimlet-bench-slave-') });
  const slavePort = await startSlave(slaveEngine, deviceCount * DEVICE_REGISTERS);
  const profile = (i) => ({
    name: `Device ${i + 1}`,
    transport: 'tcp',
    tcp: { host: '127.0.0.1', port: slavePort, unitId: 1, pollInterval: intervalMs },
    rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1 },
    blocks: [{ name: `D${i}`, address: i * DEVICE_REGISTERS, quantity: DEVICE_REGISTERS, type: 'uint16', area: 'holding' }],
  });
  const file = { devices: Array.from({ length: deviceCount }, (_, i) => profile(i)), layout: {} };
  page.on('dialog', (d) => void d.accept());
  await page.getByRole('button', { name: 'Workspace' }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('menuitem', { name: 'Import workspace…' }).click();
  await (await chooser).setFiles({ name: 'bench.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
  const tabs = page.getByRole('tablist', { name: 'Devices' }).getByRole('tab');
  await page.waitForFunction((n) => document.querySelectorAll('[role="tablist"][aria-label="Devices"] [role="tab"]').length === n, deviceCount);
  for (let i = deviceCount - 1; i >= 0; i--) {
    await tabs.nth(i).click();
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await page.locator('.status-bar', { hasText: 'Connected' }).waitFor();
  }
  await page.getByRole('tab', { name: view === 'log' ? 'Comm Log' : 'Traffic' }).click();
  // Every device's values move on every poll.
  let tick = 0;
  const writer = setInterval(() => {
    tick++;
    for (let d = 0; d < deviceCount; d++) api(slaveEngine, 'slave_write_register', { address: d * DEVICE_REGISTERS, value: (tick * 7 + d) & 0xffff }).catch(() => {});
  }, intervalMs);
  const stop = async () => {
    clearInterval(writer);
    await slaveEngine.stop();
  };
  // The peer in the same run: one mbpoll process per device, each polling the same 100 registers of
  // the same slave every `intervalMs`, as the best a user could do without a multi-device master.
  stop.measurePeer = async (seconds) => {
    const polls = Array.from({ length: deviceCount }, (_, d) =>
      spawn('mbpoll', ['-m', 'tcp', '-a', '1', '-0', '-t', '4', '-r', String(d * DEVICE_REGISTERS), '-c', String(DEVICE_REGISTERS), '-l', String(intervalMs), '-p', String(slavePort), '127.0.0.1'], { stdio: 'ignore' }),
    );
    await new Promise((r) => setTimeout(r, 3000));
    const total = () => polls.reduce((sum, p) => sum + (cpuSeconds(p.pid) ?? 0), 0);
    const before = total();
    const started = performance.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const percent = (100 * (total() - before)) / ((performance.now() - started) / 1000);
    for (const p of polls) p.kill();
    return +percent.toFixed(1);
  };
  return stop;
}

/** CPU seconds (user + system) the process has used so far, from /proc; null when unreadable. */
function cpuSeconds(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime in clock ticks (USER_HZ 100)
  } catch {
    return null;
  }
}

/** The slave workspace: 65,535 registers, the SMA template simulated every `intervalMs`. */
async function loadSlave(page, engine) {
  await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: 'Slave' }).click();
  // Chosen while stopped, the template sizes the slave; the register count is then raised to the full range.
  await page.getByLabel('Device template').selectOption({ label: 'SMA STP 60-US-10' });
  await page.getByLabel('Registers', { exact: true }).fill('65535');
  await page.getByLabel('TCP Port').fill(String(await freePort()));
  await page.getByRole('button', { name: 'Start Server' }).click();
  await page.getByText('Profile range: 30769-30814 (46 regs)').waitFor();
  await page.getByRole('tab', { name: view === 'log' ? 'Comm Log' : 'Traffic' }).click();
  // The interface offers ticks from 500 ms; the engine takes any period.
  const profile = JSON.parse(fs.readFileSync(new URL('../../templates/sma-inverter.json', import.meta.url), 'utf8'));
  await api(engine, 'sim_start', { profile, intervalMs });
  // The new slave's registers are 0 until the simulation writes them.
  await page.waitForFunction(() => document.querySelector('.pt-decoded')?.textContent !== '0.0 V');
  return () => {};
}

async function main() {
  let engine;
  if (process.env.BRIMLET_URL) engine = engineFromUrl(process.env.BRIMLET_URL);
  else if (process.env.BRIMLET_BIN) engine = await startEngine({ dataDir: tempDir('brimlet-bench-') });
  else throw new Error('set BRIMLET_BIN (a built brimlet) or BRIMLET_URL (a running one)');

  const browser = await launchBrowser({ width: 1280, height: 800 });
  const { page, context } = browser;
  let stopLoad = () => {};
  try {
    await page.goto(engine.url);
    await page.getByText('Read Blocks').waitFor();
    const loaders = { slave: loadSlave, devices: loadDevices, master: loadMaster };
    stopLoad = await (loaders[workspace] ?? loadMaster)(page, engine);

    const cdp = await context.newCDPSession(page);
    say(`warming up for ${warmupS} s…`);
    await page.waitForTimeout(warmupS * 1000);
    const heapStart = await heapMb(cdp);
    const pollsBefore = await page.evaluate(() => document.querySelector('.status-bar')?.textContent ?? '');

    const load =
      workspace === 'slave'
        ? `65,535 registers, SMA template ticking every ${intervalMs} ms`
        : workspace === 'devices'
          ? `${deviceCount} devices x ${DEVICE_REGISTERS} registers every ${intervalMs} ms`
          : `${tagCount} tags every ${intervalMs} ms`;
    const cpuStart = engine.pid ? cpuSeconds(engine.pid) : null;
    const wallStart = performance.now();
    say(`measuring frame times for ${measureS} s (${load}, ${view} view)…`);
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
    const cpuEnd = engine.pid ? cpuSeconds(engine.pid) : null;
    const engineCpuPercent = cpuStart !== null && cpuEnd !== null ? +((100 * (cpuEnd - cpuStart)) / ((performance.now() - wallStart) / 1000)).toFixed(1) : null;
    const pollsAfter = await page.evaluate(() => document.querySelector('.status-bar')?.textContent ?? '');

    let heapSoak = null;
    const heapSeries = [];
    if (soakMin > 0) {
      const remaining = soakMin * 60 - measureS - warmupS;
      say(`soaking for ${Math.max(0, remaining)} s more before reading the heap…`);
      // The heap once a minute, so a level that is reached and kept shows apart from a steady climb.
      for (let left = remaining; left > 0; left -= 60) {
        await page.waitForTimeout(Math.min(60, left) * 1000);
        heapSeries.push(await heapMb(cdp));
      }
      heapSoak = await heapMb(cdp);
    }

    const peerCpuPercent = stopLoad.measurePeer ? await stopLoad.measurePeer(Math.min(measureS, 30)) : null;
    const trendPoints = trend ? await page.getByRole('img', { name: 'Trend chart showing live data' }).getAttribute('data-points') : null;
    const result = {
      workspace,
      tags: workspace === 'slave' ? null : workspace === 'devices' ? deviceCount * DEVICE_REGISTERS : tagCount,
      devices: workspace === 'devices' ? deviceCount : null,
      engineCpuPercent,
      peerCpuPercent,
      trendPointsDrawn: trendPoints,
      intervalMs,
      view,
      frames: sorted.length,
      medianFrameMs: +percentile(sorted, 50).toFixed(2),
      p95FrameMs: +percentile(sorted, 95).toFixed(2),
      maxFrameMs: +sorted[sorted.length - 1].toFixed(2),
      heapStartMb: heapStart,
      heapAfterSoakMb: heapSoak,
      heapEachMinuteMb: heapSeries,
      soakMinutes: soakMin,
      statusBefore: pollsBefore.trim(),
      statusAfter: pollsAfter.trim(),
    };
    if (jsonOnly) console.log(JSON.stringify(result));
    else {
      console.log(`frames: ${result.frames}, median ${result.medianFrameMs} ms, p95 ${result.p95FrameMs} ms, max ${result.maxFrameMs} ms`);
      if (trend) console.log(`points per trended line at the end: ${trendPoints}`);
      if (engineCpuPercent !== null) console.log(`engine CPU: ${engineCpuPercent} % of one core while measuring${workspace === 'devices' ? '' : ' (slave included)'}`);
      if (peerCpuPercent !== null) console.log(`peer: ${deviceCount} mbpoll processes polling the same registers, ${peerCpuPercent} % of one core together`);
      console.log(`JS heap: ${heapStart} MB at start${heapSoak !== null ? `, ${heapSoak} MB after ${soakMin} min` : ''}`);
      if (heapSeries.length > 0) console.log(`JS heap once a minute while soaking: ${heapSeries.join(', ')} MB`);
      console.log(`status bar: "${result.statusBefore}" -> "${result.statusAfter}"`);
    }
  } finally {
    await stopLoad();
    await browser.close();
    await engine.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
