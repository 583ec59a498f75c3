"""A Modbus TCP server on pymodbus, for the master's requests beyond reads and writes.

    python3 pymodbus_server.py      listen on 127.0.0.1 (any free port), print "port N"

Holding register i holds 1000 + i (100 registers); identification objects: vendor "Brimlet Test
Vendor", product code "BTV-1", revision "3.2", vendor URL "https://example.invalid", product name
"Peer", model name "Model 7", user application name "tests". The process ends on SIGTERM or
when its parent goes away.
"""

import asyncio
import os

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.device import ModbusDeviceIdentification
from pymodbus.server.async_io import ModbusTcpServer

IDENTITY = {
    "VendorName": "Brimlet Test Vendor",
    "ProductCode": "BTV-1",
    "MajorMinorRevision": "3.2",
    "VendorUrl": "https://example.invalid",
    "ProductName": "Peer",
    "ModelName": "Model 7",
    "UserApplicationName": "tests",
}


async def main():
    # pymodbus addresses blocks from 1 ("zero_mode" off): value k of the list is register k - 1.
    holding = ModbusSequentialDataBlock(0, [0] + [1000 + i for i in range(100)])
    store = ModbusSlaveContext(hr=holding, zero_mode=False)
    context = ModbusServerContext(slaves=store, single=True)
    identity = ModbusDeviceIdentification(info_name=IDENTITY)
    server = ModbusTcpServer(context, identity=identity, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port", server.server.sockets[0].getsockname()[1], flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        await asyncio.sleep(0.5)
    task.cancel()


asyncio.run(main())
