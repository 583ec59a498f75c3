# A Modbus slave on pymodbus with all four tables, for tests against a stack no one here wrote.
#
#   pymodbus_tables.py tcp           listen on 127.0.0.1 (any free port), print "port N"
#   pymodbus_tables.py rtu DEVICE    serve every unit on a serial device or pty at 115200 baud, print "ready"
#
# Register map, 3000 of each kind: holding register i holds 5000 + i, input register i 6000 + i, coil i is
# on when i is even, discrete input i when i % 5 == 0. Runs until terminated.
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer

SIZE = 3000


def context():
    tables = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [i % 5 == 0 for i in range(SIZE)]),
        co=ModbusSequentialDataBlock(0, [i % 2 == 0 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [5000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [6000 + i for i in range(SIZE)]),
        zero_mode=True,
    )
    return ModbusServerContext(slaves=tables, single=True)


async def main(mode, device):
    if mode == "tcp":
        server = ModbusTcpServer(context(), address=("127.0.0.1", 0))
        serving = asyncio.create_task(server.serve_forever())
        while server.server is None:
            await asyncio.sleep(0.01)
        print("port", server.server.sockets[0].getsockname()[1], flush=True)
    else:
        server = ModbusSerialServer(context(), framer=ModbusRtuFramer, port=device, baudrate=115200)
        await server.start()
        serving = asyncio.create_task(server.serve_forever())
        print("ready", flush=True)
    await serving


asyncio.run(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
