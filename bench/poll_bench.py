#!/usr/bin/python3
"""`brimlet poll` of 100 devices x 36 registers every second, against the ways users poll as many today.

    poll_bench.py BUILD_DIR [--devices N] [--seconds S]

A fleet of N simulated PM5560 meters (`brimlet simulate`, 36 holding registers each at 2999) is polled
once a second for S seconds (after 3 s of warm-up) by:
  - `brimlet poll` of a workspace file of the N devices, JSON lines to /dev/null;
  - the same, recording every device in rotating CSV files (--log-dir, --rotate 10s);
  - mbpoll, one process per device (as users script it): `mbpoll -0 -r 2999 -c 36 -l 1000 ...`;
  - a pymodbus polling loop: one synchronous client per device, all read in turn every second.
Prints, for each, the CPU it took (percent of one core, user + system, from /proc) and its resident
memory (the peak of the process, or the sum of the processes' peaks).
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(processes, seconds):
    time.sleep(3)
    start = sum(cpu_seconds(p.pid) for p in processes)
    time.sleep(seconds)
    used = sum(cpu_seconds(p.pid) for p in processes) - start
    memory = sum(peak_kb(p.pid) for p in processes)
    for p in processes:
        p.send_signal(signal.SIGTERM)
    for p in processes:
        p.wait(timeout=10)
    return 100.0 * used / seconds, memory / 1024.0


PYMODBUS_LOOP = r"""
import sys, time, logging
from pymodbus.client import ModbusTcpClient
logging.disable(logging.CRITICAL)
clients = [ModbusTcpClient("127.0.0.1", port=int(p)) for p in sys.argv[1:]]
for c in clients: c.connect()
next_poll = time.monotonic()
while True:
    for c in clients:
        c.read_holding_registers(2999, 36, slave=1)
    next_poll += 1
    time.sleep(max(0, next_poll - time.monotonic()))
"""


def main():
    build = sys.argv[1]
    devices = int(sys.argv[sys.argv.index("--devices") + 1]) if "--devices" in sys.argv else 100
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 20
    brimlet = os.path.join(build, "brimlet")
    work = tempfile.mkdtemp(prefix="brimlet-poll-bench-")
    fleet = os.path.join(work, "fleet.json")
    with open(fleet, "w") as f:
        json.dump({"seed": 1, "devices": [{"name": f"m{i}", "template": "pm5560", "tcp": "127.0.0.1:0"}
                                          for i in range(devices)]}, f)
    sim = subprocess.Popen([brimlet, "simulate", "--fleet", fleet, "--json"], stdout=subprocess.PIPE, text=True)
    ports = []
    for line in sim.stdout:
        event = json.loads(line)
        if event.get("event") == "fleet-ready":
            break
        if "address" in event:
            ports.append(int(event["address"].rsplit(":", 1)[1]))
    workspace = os.path.join(work, "workspace.json")
    with open(workspace, "w") as f:
        json.dump({"devices": [{"name": f"m{i}", "transport": "tcp",
                                "tcp": {"host": "127.0.0.1", "port": port, "unitId": 1, "pollInterval": 1000},
                                "blocks": [{"name": "Meter", "address": 2999, "quantity": 18, "type": "float32",
                                            "area": "holding"}]} for i, port in enumerate(ports)]}, f)
    null = open(os.devnull, "w")
    runs = [
        ("brimlet poll", lambda: [subprocess.Popen([brimlet, "poll", workspace, "--format", "jsonl"], stdout=null)]),
        ("brimlet poll, recording", lambda: [subprocess.Popen(
            [brimlet, "poll", workspace, "--log-dir", os.path.join(work, "logs"), "--rotate", "10s"], stdout=null)]),
        ("mbpoll, a process per device", lambda: [subprocess.Popen(
            ["mbpoll", "-m", "tcp", "-0", "-a", "1", "-r", "2999", "-c", "36", "-l", "1000", "-p", str(port),
             "127.0.0.1"], stdout=null, stderr=null) for port in ports]),
        ("pymodbus polling loop", lambda: [subprocess.Popen(
            ["/usr/bin/python3", "-c", PYMODBUS_LOOP] + [str(p) for p in ports], stdout=null, stderr=null)]),
    ]
    print(f"{devices} devices x 36 registers every second, {seconds:.0f} s:")
    print("| poller | CPU (% of a core) | resident memory (MB) |")
    print("|---|---|---|")
    for name, start in runs:
        cpu, memory = measure(start(), seconds)
        print(f"| {name} | {cpu:.2f} | {memory:.1f} |")
    sim.send_signal(signal.SIGTERM)
    sim.wait(timeout=10)


if __name__ == "__main__":
    main()
