#!/usr/bin/env python3
"""The engine's slave with the interface open: an interface attached to `brimlet --headless` that reads
every "slave-log" event, against libmodbus's slave in the same run (reads of 10 registers, brimlet_load).

Each case runs ROUNDS times, libmodbus and the engine alternating; the figures are the medians of the
per-round ratios:
  pinned (taskset -c 0: masters, interface reader and slave on one CPU)
    1 master and 16 masters: throughput engine / libmodbus, interface closed and open
    16 masters: p99 engine / libmodbus, interface open
    4 masters beside one stalling half a frame, interface open: the engine's p99 with and without it
    resident memory of the engine (peak) over these runs
  unpinned, 16 masters, interface open: throughput engine / libmodbus
  an interface that never reads beside one that reads, 16 masters for LONG seconds (unpinned): the
    engine's peak resident memory, and what the reading one lost

Usage: bench/interface_open.py BUILD_DIR [--rounds N] [--seconds S] [--long S]
"""

import os
import re
import statistics
import subprocess
import sys

LINE = re.compile(r"(?P<rate>\d+) req/s\s+p50 (?P<p50>[\d.]+) us\s+p99 (?P<p99>[\d.]+) us\s+failures (?P<failures>\d+)")
PEAK = re.compile(r"peak (\d+) kB")
EVENTS = re.compile(r"interfaces: (\d+) slave-log events of (\d+) requests each, (\d+) dropped")


def option(name, default):
    return type(default)(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def load(build, pinned, **args):
    argv = [os.path.join(build, "bench", "brimlet_load")]
    for key, value in args.items():
        argv += ["--" + key.replace("_", "-"), str(value)]
    if pinned:
        argv = ["taskset", "-c", "0"] + argv
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    m = LINE.search(out)
    run = {k: float(v) for k, v in m.groupdict().items()}
    if p := PEAK.search(out):
        run["peak_kb"] = int(p.group(1))
    if e := EVENTS.search(out):
        run["events"], run["requests"], run["dropped"] = (int(x) for x in e.groups())
    return run


def median(values):
    return statistics.median(values)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = option("--rounds", 3)
    seconds = option("--seconds", 3.0)
    long_seconds = option("--long", 60.0)
    peaks = []
    lost = []

    def compare(pinned, masters, interface, **extra):
        """Per-round ratios of the engine against libmodbus."""
        rates, p99s = [], []
        for _ in range(rounds):
            peer = load(build, pinned, slave="libmodbus", masters=masters, seconds=seconds, **extra)
            engine = load(build, pinned, slave="engine", masters=masters, seconds=seconds, interface=interface,
                          **extra)
            rates.append(engine["rate"] / peer["rate"])
            p99s.append(engine["p99"] / peer["p99"])
            peaks.append(engine.get("peak_kb", 0))
            if interface:
                lost.append(engine["requests"] - engine["events"])
                if engine["dropped"]:
                    lost.append(-engine["dropped"])
        return rates, p99s

    def show(what, values):
        print(f"{what}: median {median(values):.2f}  ({', '.join(f'{v:.2f}' for v in values)})", flush=True)

    print(f"== pinned to CPU 0, {rounds} rounds of {seconds:g} s, reads of 10 registers")
    for masters in (1, 16):
        rates, _ = compare(True, masters, 0)
        show(f"{masters} master(s), interface closed, throughput engine/libmodbus", rates)
        rates, p99s = compare(True, masters, 1)
        show(f"{masters} master(s), interface open, throughput engine/libmodbus", rates)
        if masters == 16:
            show("16 masters, interface open, p99 engine/libmodbus", p99s)

    added = []
    for _ in range(rounds):
        calm = load(build, True, slave="engine", masters=4, seconds=seconds, interface=1)
        stalled = load(build, True, slave="engine", masters=4, seconds=seconds, interface=1, stall=1)
        added.append(stalled["p99"] - calm["p99"])
        peaks += [calm.get("peak_kb", 0), stalled.get("peak_kb", 0)]
    print(f"4 masters, interface open, a master stalling half a frame adds to the p99: median "
          f"{median(added):.0f} us  ({', '.join(f'{a:.0f}' for a in added)})")
    print(f"engine peak resident memory over the pinned runs: {max(peaks) / 1024:.1f} MB")

    print(f"== unpinned, {rounds} rounds")
    rates, _ = compare(False, 16, 1)
    show("16 masters, interface open, throughput engine/libmodbus", rates)

    print(f"== an interface that never reads beside one that reads, 16 masters, {long_seconds:g} s, unpinned")
    run = load(build, False, slave="engine", masters=16, seconds=long_seconds, interface=1, interface_stalled=1)
    print(f"{run['rate']:.0f} req/s, engine peak resident memory {run['peak_kb'] / 1024:.1f} MB; the reading "
          f"interface: {run['events']} events of {run['requests']} requests, {run['dropped']} dropped")
    print(f"events lost by reading interfaces over all runs: {sum(abs(x) for x in lost)}")


if __name__ == "__main__":
    main()
