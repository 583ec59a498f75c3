"""pymodbus at both ends of a tapped line: `server PORT` serves unit 1, `client PORT` probes until the
server answers, then makes a fixed series of requests and prints what each returned, one line each."""
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.transaction import ModbusRtuFramer


def serve(port):
    from pymodbus.server import StartSerialServer

    store = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [0] * 100),
        di=ModbusSequentialDataBlock(0, [1, 0, 1] + [0] * 97),
        hr=ModbusSequentialDataBlock(0, list(range(100, 200))),
        ir=ModbusSequentialDataBlock(0, [7] * 100),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: store}, single=False)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=port, baudrate=19200, timeout=0.005)


def run_client(port):
    from pymodbus.client import ModbusSerialClient

    client = ModbusSerialClient(port=port, framer=ModbusRtuFramer, baudrate=19200, timeout=1, retries=0)
    assert client.connect()
    # The server may still be starting: probe (register 0) until it answers.
    for _ in range(30):
        if not client.read_holding_registers(0, 1, slave=1).isError():
            break
    print("fc3", client.read_holding_registers(2, 3, slave=1).registers, flush=True)
    print("fc6", client.write_register(5, 1234, slave=1).value, flush=True)
    print("fc16", client.write_registers(10, [1, 2], slave=1).count, flush=True)
    print("fc1", client.read_coils(0, 3, slave=1).bits[:3], flush=True)
    print("fc4", client.read_input_registers(0, 2, slave=1).registers, flush=True)
    print("exception", client.read_holding_registers(150, 2, slave=1).exception_code, flush=True)
    client.close()


if __name__ == "__main__":
    (serve if sys.argv[1] == "server" else run_client)(sys.argv[2])
