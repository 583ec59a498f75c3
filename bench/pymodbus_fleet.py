#!/usr/bin/python3
"""pymodbus serving the benchmark's fleet, the peer of `brimlet simulate` in brimlet_fleet_bench.

    pymodbus_fleet.py PORTS UNITS [--default-blocks]

Serves PORTS ports on 127.0.0.1, each with one server context of UNITS slaves (unit ids 1 to UNITS),
each slave with the 36 holding registers of a PM5560 at 2999 to 3034 (and one register of each other
area; with --default-blocks the other areas are pymodbus's defaults, 65,536 registers each). Like the simulated devices, every
slave's values move once a second: 14 float32 quantities by a random step and 2 counters. Prints
"port N" for each port, then "ready".
"""

import asyncio
import logging
import random
import resource
import struct
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

BASE = 2999
FLOATS = [230.2, 229.8, 230.5, 142.5, 138.7, 145.3, 95000, -12000, 98000, 0.96, 50, 1.8, 6.2, 38.5]
COUNTERS = [1587329, 2451]


class Meter:
    def __init__(self):
        self.values = list(FLOATS)
        self.counters = list(COUNTERS)
        self.block = ModbusSequentialDataBlock(BASE, self.registers())

    def registers(self):
        words = []
        for v in self.values:
            words += struct.unpack(">HH", struct.pack(">f", v))
        for c in self.counters:
            words += struct.unpack(">HHHH", struct.pack(">Q", int(c)))
        return words

    def tick(self):
        self.values = [v + random.uniform(-0.001, 0.001) * abs(v) for v in self.values]
        self.counters = [c + random.uniform(0.95, 1.05) / 3600 for c in self.counters]
        self.block.setValues(BASE, self.registers())


async def tick_all(meters):
    while True:
        await asyncio.sleep(1)
        for meter in meters:
            meter.tick()


async def main(ports, units, default_blocks):
    logging.disable(logging.CRITICAL)
    # A listener and a connection per port: past the usual soft limit of 1024 descriptors.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    meters, servers = [], []
    for _ in range(ports):
        slaves = {}
        for unit in range(1, units + 1):
            meter = Meter()
            meters.append(meter)
            # The other areas get one register each: left out, each would be 65,536 of them per slave.
            others = {} if default_blocks else {area: ModbusSequentialDataBlock(0, [0]) for area in ("di", "co", "ir")}
            slaves[unit] = ModbusSlaveContext(hr=meter.block, zero_mode=True, **others)
        context = ModbusServerContext(slaves=slaves, single=False)
        server = ModbusTcpServer(context, address=("127.0.0.1", 0), allow_reuse_address=True, backlog=64)
        servers.append(server)
        asyncio.ensure_future(server.serve_forever())
        await server.serving
        print("port", server.server.sockets[0].getsockname()[1])
    print("ready", flush=True)
    await tick_all(meters)


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), "--default-blocks" in sys.argv[3:]))
