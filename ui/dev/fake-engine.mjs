#!/usr/bin/env node
// A stand-in for `brimlet --headless` for working on the interface without building the engine.
// It speaks the same wire (HTTP assets, /ipc WebSocket, /api/<cmd>) and keeps one in-process slave
// whose holding registers the master commands read and write. Protocol details are simplified:
// word order is always big-endian and every area reads the same register table.
import http from 'node:http';
import net from 'node:net';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : dflt;
};
const listen = opt('--listen', '127.0.0.1:0');
const dataDir = opt('--data-dir', fs.mkdtempSync('/tmp/fake-brimlet-'));
const token = opt('--token', crypto.randomBytes(32).toString('hex'));
const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../dist');
const storageFile = path.join(dataDir, 'storage.json');

fs.mkdirSync(dataDir, { recursive: true });
let storage = {};
try {
  storage = JSON.parse(fs.readFileSync(storageFile, 'utf8'));
} catch {}
const saveStorage = () => fs.writeFileSync(storageFile, JSON.stringify(storage));

let slave = null; // { port, regs: Uint16Array }
let sim = null; // { profile, values, locked: Set, timer }
let client = null; // { port, addr, closed, dead }
const sockets = new Set();
const emit = (event, payload) => {
  const text = JSON.stringify({ event, payload });
  for (const s of sockets) s.send(text);
};
const tcpEvent = (event_type, detail) => emit('tcp-event', { timestamp: Date.now(), event_type, detail });
const traffic = (direction, function_code, address, data, length) =>
  emit('traffic-log', { timestamp: Date.now(), direction, function_code, address, data, length });

// A stopped or replaced slave closes the connections it served.
const closeSlaveConnections = () => {
  if (slave && client && client.port === slave.port) client.closed = true;
};

const WORDS = { int16: 1, uint16: 1, int32: 2, float32: 2, float64: 4 };
const READ_FC = { coil: 1, discrete: 2, input: 4 };

function decode(words, type) {
  const buf = new DataView(new ArrayBuffer(8));
  words.forEach((w, i) => buf.setUint16(i * 2, w));
  switch (type) {
    case 'int16': return buf.getInt16(0);
    case 'uint16': return buf.getUint16(0);
    case 'int32': return buf.getInt32(0);
    case 'float32': return buf.getFloat32(0);
    default: return buf.getFloat64(0);
  }
}

function encode(value, type) {
  const buf = new DataView(new ArrayBuffer(8));
  const v = Number.isNaN(value) ? 0 : value;
  switch (type) {
    case 'int16': buf.setInt16(0, Math.max(-32768, Math.min(32767, Math.trunc(v)))); break;
    case 'uint16': buf.setUint16(0, Math.max(0, Math.min(65535, Math.trunc(v)))); break;
    case 'int32': buf.setInt32(0, Math.max(-2147483648, Math.min(2147483647, Math.trunc(v)))); break;
    case 'float32': buf.setFloat32(0, value); break;
    default: buf.setFloat64(0, value);
  }
  return Array.from({ length: WORDS[type] }, (_, i) => buf.getUint16(i * 2));
}

const hex = (w) => `"0x${w.toString(16).toUpperCase().padStart(4, '0')}"`;

function checkTag(t) {
  if (typeof t?.name !== 'string') throw new Error('missing field `name`');
  if (!Number.isInteger(t.address) || t.address < 0 || t.address > 65535) throw new Error('invalid value for `address`');
  const type = t.type ?? 'uint16';
  if (!(type in WORDS)) throw new Error(`unknown variant \`${type}\``);
  return { ...t, type, scale: t.scale ?? 1, register_area: t.register_area ?? 'holding' };
}

// A simplified simulation: every quantity takes a random step of its drift, counters count.
function simWrite() {
  if (!slave || !sim) return;
  let at = sim.profile.baseAddress;
  sim.profile.registers.forEach((q, i) => {
    const words = q.isCounter ? counterWords(sim.values[i]) : encode(sim.values[i], 'float32');
    words.forEach((w, k) => at + k < slave.regs.length && (slave.regs[at + k] = w));
    at += words.length;
  });
}
function counterWords(v) {
  const n = BigInt(Math.max(0, Math.floor(v)));
  return [48n, 32n, 16n, 0n].map((shift) => Number((n >> shift) & 0xffffn));
}
function simTick() {
  sim.profile.registers.forEach((q, i) => {
    if (sim.locked.has(i)) return;
    if (q.isCounter) sim.values[i] += q.counterRate;
    else sim.values[i] = Math.min(q.max, Math.max(q.min, sim.values[i] + q.drift * (2 * Math.random() - 1)));
  });
  simWrite();
}
function simLoad(profile) {
  if (sim?.timer) clearInterval(sim.timer);
  if (!slave) throw new Error('Slave not running');
  sim = { profile, values: profile.registers.map((q) => q.initial), locked: new Set(sim?.locked ?? []), timer: null };
  simWrite();
}

const commands = {
  sim_load_profile: ({ profile }) => (simLoad(profile), null),
  sim_start: ({ profile, intervalMs }) => {
    simLoad(profile);
    sim.timer = setInterval(simTick, Math.max(10, intervalMs));
    return null;
  },
  sim_stop: () => {
    if (sim?.timer) clearInterval(sim.timer);
    if (sim) sim.timer = null;
    return null;
  },
  sim_read_values: () => {
    if (!sim) throw new Error('No profile loaded');
    return sim.values;
  },
  sim_lock_register: ({ registerIndex, locked }) => {
    if (!sim) throw new Error('No profile loaded');
    if (registerIndex >= sim.profile.registers.length) throw new Error(`Register index ${registerIndex} out of range`);
    if (locked) sim.locked.add(registerIndex);
    else sim.locked.delete(registerIndex);
    return null;
  },
  slave_start_rtu_virtual: () => {
    throw new Error('the stand-in has no virtual serial port');
  },
  slave_start_rtu: () => {
    throw new Error('the stand-in has no serial ports');
  },
  updater_check: () => null,
  storage_get_all: () => storage,
  storage_set: ({ key, value }) => {
    storage[key] = String(value);
    saveStorage();
    return null;
  },
  storage_remove: ({ key }) => {
    delete storage[key];
    saveStorage();
    return null;
  },
  app_version: () => '0.1.0-fake',
  list_serial_ports: () => [],
  // The slave listens for real, so that a master can be pointed at it through anything that forwards
  // TCP; its registers are still read and written in-process.
  slave_start: async ({ config }) => {
    const port = config?.port ?? 502;
    const listener = net.createServer((s) => s.on('error', () => {}));
    await new Promise((resolve, reject) => listener.once('error', reject).listen(port, config?.bind_addr ?? '127.0.0.1', resolve));
    // The new slave replaces the old one, whose listener and connections close.
    closeSlaveConnections();
    slave?.listener.close();
    slave = { port, listener, regs: new Uint16Array(config?.register_count ?? 100) };
    return null;
  },
  slave_stop: () => {
    closeSlaveConnections();
    slave?.listener.close();
    slave = null;
    return null;
  },
  slave_write_register: ({ address, value }) => {
    if (!slave) throw new Error('Slave not running');
    slave.regs[address] = value;
    return null;
  },
  slave_read_registers: ({ start, count }) => Array.from(slave?.regs.slice(start, start + count) ?? []),
  connect: async ({ config }) => {
    const host = config.ip ?? config.host;
    const addr = `${host}:${config.port ?? 502}`;
    tcpEvent('connecting', addr);
    if (!/^\d+\.\d+\.\d+\.\d+$/.test(host)) {
      const e = `Invalid config: Invalid address '${addr}': invalid socket address syntax`;
      tcpEvent('error', `${addr}: ${e}`);
      throw new Error(e);
    }
    // A stand-in for loopback work: other hosts count as unreachable and are never contacted.
    const reachable =
      host.startsWith('127.') &&
      (await new Promise((resolve) => {
        const probe = net.connect(config.port, host, () => (probe.destroy(), resolve(true)));
        probe.on('error', () => resolve(false));
      }));
    if (!slave || !reachable) {
      tcpEvent('error', `Connection refused: ${addr}`);
      throw new Error('Connection failed: Connection refused (os error 111)');
    }
    client = { port: config.port, addr };
    tcpEvent('connect', `${addr} (1ms)`);
    return null;
  },
  connect_rtu: () => {
    throw new Error('Connection failed: Serial open failed: No such file or directory');
  },
  connect_rtu_virtual: () => {
    throw new Error('Connection failed: no virtual slave running');
  },
  disconnect: () => {
    client = null;
    tcpEvent('disconnect', 'Client disconnected');
    return null;
  },
  read_tags: ({ tags }) => {
    const list = tags.map(checkTag);
    if (!client) throw new Error('Not connected');
    if (client.closed) {
      // The poll that meets the closed connection: null values, and the reason.
      client.closed = false;
      client.dead = true;
      traffic('RX', READ_FC[list[0]?.register_area] ?? 3, list[0]?.address ?? 0, 'Connection lost: Connection closed by peer', 0);
      tcpEvent('error', `${client.addr}: Connection lost: Connection closed by peer`);
      return list.map(() => ({ Float64: null }));
    }
    if (client.dead) {
      tcpEvent('connecting', client.addr);
      if (!slave || slave.port !== client.port) {
        tcpEvent('error', `Connection refused: ${client.addr}`);
        throw new Error('Connection lost: Connection refused');
      }
      client.dead = false;
      tcpEvent('connect', `${client.addr} (1ms)`);
    }
    const out = [];
    for (let i = 0; i < list.length; ) {
      const start = list[i].address;
      let end = start + WORDS[list[i].type];
      const area = list[i].register_area;
      let j = i + 1;
      while (j < list.length && list[j].register_area === area && list[j].address >= start && list[j].address <= end) {
        end = Math.max(end, list[j].address + WORDS[list[j].type]);
        j++;
      }
      const fc = READ_FC[area] ?? 3;
      const qty = end - start;
      traffic('TX', fc, start, `count=${qty}`, qty);
      const ok = slave && end <= slave.regs.length && qty <= 125;
      if (!ok) {
        for (let k = i; k < j; k++) out.push({ Float64: null });
      } else {
        const words = Array.from(slave.regs.slice(start, end));
        traffic('RX', fc, start, `[${words.slice(0, 8).map(hex).join(', ')}]`, qty);
        for (let k = i; k < j; k++) {
          const off = list[k].address - start;
          const v = decode(words.slice(off, off + WORDS[list[k].type]), list[k].type) * list[k].scale;
          out.push({ Float64: Number.isFinite(v) ? v : null });
        }
      }
      i = j;
    }
    return out;
  },
  write_tag: ({ tag, value }) => {
    const t = checkTag(tag);
    if (typeof value !== 'number') throw new Error('invalid type: null, expected f64');
    if (!client) throw new Error('Not connected');
    const words = encode(value, t.type);
    if (words.length === 1) traffic('TX', 6, t.address, hex(words[0]).replace(/"/g, ''), 1);
    else traffic('TX', 16, t.address, `[${words.map(hex).join(', ')}]`, words.length);
    words.forEach((w, i) => (slave.regs[t.address + i] = w));
    return null;
  },
};

async function run(cmd, a) {
  const fn = commands[cmd];
  if (!fn) throw Object.assign(new Error(`unknown command: ${cmd}`), { unknown: true });
  return fn(a ?? {});
}

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (req.method === 'POST' && url.pathname.startsWith('/api/')) {
    if (req.headers.authorization !== `Bearer ${token}`) return res.writeHead(401).end('{"error":"unauthorized"}');
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      try {
        const out = await run(url.pathname.slice(5), body ? JSON.parse(body) : {});
        res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ ok: out ?? null }));
      } catch (e) {
        res.writeHead(e.unknown ? 404 : 422, { 'content-type': 'application/json' }).end(JSON.stringify({ error: e.message }));
      }
    });
    return;
  }
  if (url.pathname === '/ipc') {
    const ok = url.searchParams.get('token') === token;
    return res.writeHead(ok ? 426 : 401, ok ? { upgrade: 'websocket' } : {}).end(ok ? 'Upgrade to a WebSocket' : 'Unauthorized: missing or wrong token');
  }
  const file = path.join(dist, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
  if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) return res.writeHead(404).end();
  let data = fs.readFileSync(file);
  if (file.endsWith('index.html')) {
    const theme = storage['brimlet-theme'] === 'light' || storage['brimlet-theme'] === 'dark' ? storage['brimlet-theme'] : '';
    data = data.toString().replace('%BRIMLET_THEME%', theme);
  }
  res.writeHead(200, { 'content-type': MIME[path.extname(file)] ?? 'application/octet-stream' }).end(data);
});

const wss = new WebSocketServer({ noServer: true });
server.on('upgrade', (req, sock, head) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname !== '/ipc' || url.searchParams.get('token') !== token) {
    sock.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, sock, head, (ws) => {
    sockets.add(ws);
    ws.on('close', () => sockets.delete(ws));
    ws.on('message', async (raw) => {
      let msg;
      try {
        msg = JSON.parse(String(raw));
      } catch {
        return ws.send(JSON.stringify({ id: null, error: 'malformed frame' }));
      }
      try {
        ws.send(JSON.stringify({ id: msg.id, ok: (await run(msg.cmd, msg.args)) ?? null }));
      } catch (e) {
        ws.send(JSON.stringify({ id: msg.id, error: e.message }));
      }
    });
  });
});

const [host, port] = listen.split(':');
server.listen(Number(port), host, () => {
  process.stdout.write(`Brimlet UI: http://127.0.0.1:${server.address().port}/#token=${token}\n`);
});
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(0));
