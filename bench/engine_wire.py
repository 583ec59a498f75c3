#!/usr/bin/env python3
"""The engine measured through its wire, as the interface and scripts reach it.

Starts `brimlet --headless` (loopback, a throw-away data directory), starts a TCP slave of 65,535
registers with slave_start, and reports:
  - resident memory (VmRSS, split into anonymous and file-backed pages, and the largest mappings)
    after start-up, with the slave running, and after 16 masters have polled it (brimlet_load), then
    the same load with an interface listening on the WebSocket (every request a "slave-log" event);
  - the soft and hard descriptor limits the process runs with, started with a soft limit of 1024;
  - slave_read_registers of all 65,535 registers: round trips over HTTP (POST /api/...) and over the
    WebSocket (/ipc), median and p99.

Usage: bench/engine_wire.py BUILD_DIR [--reads N]
"""

import base64
import http.client
import json
import os
import resource
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "bench"


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def largest_mappings(pid, n=8):
    rss = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anon]"
            elif parts[0] == "Rss:":
                rss[name] = rss.get(name, 0) + int(parts[1])
    return sorted(rss.items(), key=lambda kv: -kv[1])[:n]


def curl_chain_kb(pid):
    """Rss of libcurl and of the libraries only it brings in (TLS, Kerberos, LDAP, ...), loaded at start
    for the updater."""
    maps = {}
    for name, kb in largest_mappings(pid, 1000):
        maps[os.path.realpath(name)] = kb
    curl = next((n for n in maps if "libcurl" in n), None)
    if curl is None:
        return 0
    ldd = subprocess.run(["ldd", curl], capture_output=True, text=True).stdout
    own = subprocess.run(["ldd", "/proc/%d/exe" % pid], capture_output=True, text=True).stdout
    base = {"libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "libsodium", "linux-vdso"}
    chain = {curl}
    for line in ldd.splitlines():
        parts = line.split("=>")
        if len(parts) == 2 and parts[1].strip().startswith("/"):
            path = os.path.realpath(parts[1].split()[0])
            if not any(b in path for b in base):
                chain.add(path)
    return sum(maps.get(path, 0) for path in chain)


def report_memory(pid, when):
    print(f"{when}: VmRSS {status(pid, 'VmRSS')} kB (anonymous {status(pid, 'RssAnon')} kB, "
          f"file-backed {status(pid, 'RssFile')} kB), peak VmHWM {status(pid, 'VmHWM')} kB, "
          f"{status(pid, 'Threads')} threads")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Wire:
    def __init__(self, port):
        self.host = f"127.0.0.1:{port}"
        self.http = http.client.HTTPConnection("127.0.0.1", port)

    def call_raw(self, cmd, args):
        self.http.request("POST", f"/api/{cmd}", body=json.dumps(args),
                          headers={"Authorization": f"Bearer {TOKEN}", "Host": self.host,
                                   "Content-Type": "application/json"})
        response = self.http.getresponse()
        body = response.read()
        if response.status != 200:
            raise RuntimeError(f"{cmd}: {response.status} {body}")
        return body

    def call(self, cmd, args):
        return json.loads(self.call_raw(cmd, args))["ok"]


class WebSocket:
    """Just enough of RFC 6455 for text frames from a client."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /ipc?token={TOKEN} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.sock.recv(4096)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode())

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                  bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                  bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("closed")
            self.buf += chunk

    def receive(self):
        message = b""
        while True:
            self._need(2)
            fin, n = self.buf[0] & 0x80, self.buf[1] & 0x7F
            at = 2
            if n == 126:
                self._need(4)
                n, at = struct.unpack(">H", self.buf[2:4])[0], 4
            elif n == 127:
                self._need(10)
                n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
            self._need(at + n)
            message += self.buf[at:at + n]
            self.buf = self.buf[at + n:]
            if fin:
                return message.decode()


def summary(samples_ms):
    samples_ms.sort()
    return (f"median {statistics.median(samples_ms):.2f} ms, "
            f"p99 {samples_ms[min(len(samples_ms) - 1, len(samples_ms) * 99 // 100)]:.2f} ms")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    reads = int(sys.argv[sys.argv.index("--reads") + 1]) if "--reads" in sys.argv else 200
    data_dir = tempfile.mkdtemp(prefix="brimlet-bench-")
    # Started with the usual soft descriptor limit of 1024, to show that it raises it to the hard limit.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    engine = subprocess.Popen([os.path.join(build, "brimlet"), "--headless", "--listen", "127.0.0.1:0",
                               "--token", TOKEN, "--data-dir", data_dir], stdout=subprocess.PIPE, text=True,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard)))
    try:
        line = engine.stdout.readline()
        port = int(line.split("127.0.0.1:")[1].split("/")[0])
        pid = engine.pid
        time.sleep(0.2)
        report_memory(pid, "started")
        with open(f"/proc/{pid}/limits") as f:
            limits = [l for l in f if l.startswith("Max open files")][0].split()
        print(f"descriptor limit (started with soft 1024): soft {limits[3]}, hard {limits[4]}")

        wire = Wire(port)
        slave_port = free_port()
        wire.call("slave_start", {"config": {"bind_addr": "127.0.0.1", "port": slave_port, "unit_id": 1,
                                             "register_count": 65535}})
        report_memory(pid, "slave of 65,535 registers running")
        load = subprocess.run([os.path.join(build, "bench", "brimlet_load"), "--port", str(slave_port),
                               "--masters", "16", "--registers", "125", "--seconds", "3"],
                              capture_output=True, text=True, check=True)
        print("  " + load.stdout.strip().splitlines()[-1])
        report_memory(pid, "after 16 masters polled it for 3 s")

        # The same load with an interface attached: every request becomes a "slave-log" event on the
        # WebSocket, drained by a thread here.
        listener = WebSocket(port)
        received = [0]

        def drain():
            try:
                while True:
                    listener.receive()
                    received[0] += 1
            except (RuntimeError, OSError):
                pass

        drainer = threading.Thread(target=drain, daemon=True)
        drainer.start()
        load = subprocess.run([os.path.join(build, "bench", "brimlet_load"), "--port", str(slave_port),
                               "--masters", "16", "--registers", "125", "--seconds", "3"],
                              capture_output=True, text=True, check=True)
        time.sleep(0.5)
        print("  with an interface listening: " + load.stdout.strip().splitlines()[-1] +
              f", {received[0]} events received")
        listener.sock.shutdown(socket.SHUT_RDWR)
        drainer.join()
        report_memory(pid, "after 16 masters polled it for 3 s with an interface listening")

        # Each round trip is timed until the whole reply has arrived, and again with this script's own
        # json.loads of its 400 kB (a browser's JSON.parse takes about a millisecond of it).
        samples, parsed = [], []
        for _ in range(reads):
            start = time.perf_counter()
            body = wire.call_raw("slave_read_registers", {"start": 0, "count": 65535})
            samples.append((time.perf_counter() - start) * 1000)
            values = json.loads(body)["ok"]
            parsed.append((time.perf_counter() - start) * 1000)
            assert len(values) == 65535
        print(f"slave_read_registers of 65,535 over HTTP, {reads} calls: {summary(samples)}; "
              f"with json.loads {summary(parsed)}")

        ws = WebSocket(port)
        samples, parsed = [], []
        for i in range(reads):
            start = time.perf_counter()
            ws.send(json.dumps({"id": i, "cmd": "slave_read_registers", "args": {"start": 0, "count": 65535}}))
            text = ws.receive()  # no events flow: the slave is idle
            samples.append((time.perf_counter() - start) * 1000)
            reply = json.loads(text)
            parsed.append((time.perf_counter() - start) * 1000)
            assert reply.get("id") == i and len(reply["ok"]) == 65535
        print(f"slave_read_registers of 65,535 over the WebSocket, {reads} calls: {summary(samples)}; "
              f"with json.loads {summary(parsed)}")
        report_memory(pid, "after the reads")
        print(f"libcurl and the libraries it brings in: {curl_chain_kb(pid)} kB of the file-backed pages")
        print("largest mappings (Rss kB):")
        for name, kb in largest_mappings(pid, 12):
            print(f"  {kb:6d}  {name}")
    finally:
        engine.terminate()
        engine.wait()
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
