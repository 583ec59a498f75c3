// The one device service behind a TCP server, polled by masters no one here wrote: pymodbus for every
// function code with its data and its exceptions, libmodbus for the reads and writes it checks itself.
// The device has all four tables with gaps, identification objects of every category and a server id.

#include <gtest/gtest.h>
#include <modbus.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/device/device_service.hpp"
#include "modbus/server_tcp.hpp"
#include "tests/modbus/support.hpp"

namespace brimlet::device {
namespace {

namespace mt = modbus::test;
using nlohmann::json;
using boost::asio::ip::tcp;

// Coils 0-15 and 100-107, discrete inputs 0-7, holding registers 0-9 and 20-29, input registers 0-4.
Device sample_device() {
  auto shape = std::make_shared<DeviceShape>();
  shape->table(Area::coil).add(0, 16);
  shape->table(Area::coil).add(100, 8);
  shape->table(Area::discrete).add(0, 8);
  shape->table(Area::holding).add(0, 10);
  shape->table(Area::holding).add(20, 10);
  shape->table(Area::input).add(0, 5);
  std::map<std::uint8_t, std::string> objects{{3, "https://example.com"}, {4, "Meter"}};
  // Two long extended objects: together they pass one answer, so the stream says "more follows".
  objects[0x80] = std::string(200, 'a');
  objects[0x81] = std::string(100, 'b');
  shape->identification = std::make_shared<Identification>(std::move(objects), "Acme", "AC-1");
  shape->server_id = std::vector<std::uint8_t>{0x42, 0x01, 0xFF};
  shape->functions = all_functions();
  Device d(std::move(shape));
  for (std::uint32_t i = 0; i < 8; ++i) d.discrete_inputs().range(i, 1)[0] = i % 2;
  for (std::uint32_t i = 0; i < 10; ++i) d.holding().range(i, 1)[0] = static_cast<std::uint16_t>(100 + i);
  for (std::uint32_t i = 0; i < 5; ++i) d.input().range(i, 1)[0] = static_cast<std::uint16_t>(500 + i);
  d.coils().range(1, 1)[0] = 1;
  return d;
}

class DeviceServer : public ::testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io_.io, {boost::asio::ip::address_v4::loopback(), 0});
    port_ = acceptor.local_endpoint().port();
    modbus::ServiceFactory factory = [this] {
      return modbus::Service(
          [this](const modbus::Request& r) {
            std::lock_guard lock(mutex_);
            Outcome outcome;
            return serve(device_, r, outcome);
          },
          device_.functions());
    };
    boost::asio::co_spawn(io_.io, modbus::serve_tcp(std::move(acceptor), std::move(factory)),
                          boost::asio::bind_cancellation_slot(stop_.slot(), boost::asio::detached));
  }
  void TearDown() override {
    boost::asio::post(io_.io, [this] { stop_.emit(boost::asio::cancellation_type::terminal); });
  }
  std::uint16_t holding(std::uint32_t i) {
    std::lock_guard lock(mutex_);
    return device_.holding().range(i, 1)[0];
  }

  // Everything the server's handlers and the stop posted by TearDown touch outlives the thread that runs
  // them: the thread is declared last, so it is joined first.
  std::mutex mutex_;
  Device device_ = sample_device();
  boost::asio::cancellation_signal stop_;
  unsigned short port_ = 0;
  mt::IoThread io_;
};

TEST_F(DeviceServer, PymodbusEveryFunctionWithItsDataAndExceptions) {
  const std::string script = R"(
import json, sys
from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest
from pymodbus.other_message import ReportSlaveIdRequest
from pymodbus.pdu import ExceptionResponse
c = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
c.connect()
def show(r, f):
    if isinstance(r, ExceptionResponse) or r.isError():
        return {"exception": r.exception_code}
    return f(r)
bits = lambda n: lambda r: [int(b) for b in r.bits[:n]]
regs = lambda r: r.registers
ok = lambda r: "ok"
out = [
    show(c.read_coils(0, 3), bits(3)),
    show(c.read_coils(14, 4), bits(4)),
    show(c.read_coils(100, 8), bits(8)),
    show(c.read_discrete_inputs(0, 8), bits(8)),
    show(c.read_discrete_inputs(8, 1), bits(1)),
    show(c.read_holding_registers(8, 2), regs),
    show(c.read_holding_registers(9, 2), regs),
    show(c.read_input_registers(0, 5), regs),
    show(c.read_input_registers(0, 6), regs),
    show(c.write_coil(2, True), ok),
    show(c.write_coil(50, True), ok),
    show(c.write_coils(100, [True, False, True]), ok),
    show(c.write_coils(105, [True] * 4), ok),
    show(c.write_register(25, 2525), ok),
    show(c.write_register(15, 1), ok),
    show(c.write_registers(20, [1, 2, 3]), ok),
    show(c.write_registers(28, [1, 2, 3]), ok),
    show(c.mask_write_register(0, 0x00F2, 0x0025), ok),
    show(c.mask_write_register(12, 0, 0), ok),
    show(c.readwrite_registers(read_address=20, read_count=3, write_address=21, write_registers=[7, 8]), regs),
    show(c.readwrite_registers(read_address=0, read_count=2, write_address=10, write_registers=[7]), regs),
    show(c.diag_query_data(0x1234), lambda r: list(r.message)),
    show(c.execute(ReportSlaveIdRequest()), lambda r: [r.identifier.hex(), r.status]),
    show(c.execute(ReadDeviceInformationRequest(1, 0)),
         lambda r: [r.conformity, r.more_follows, {str(k): v.decode() for k, v in r.information.items()}]),
    show(c.execute(ReadDeviceInformationRequest(2, 0)), lambda r: sorted(r.information)),
    show(c.execute(ReadDeviceInformationRequest(3, 0x80)), lambda r: [r.more_follows, r.next_object_id, sorted(r.information)]),
    show(c.execute(ReadDeviceInformationRequest(3, 0x81)), lambda r: [r.more_follows, sorted(r.information)]),
    show(c.execute(ReadDeviceInformationRequest(4, 4)), lambda r: {str(k): v.decode() for k, v in r.information.items()}),
    show(c.execute(ReadDeviceInformationRequest(4, 5)), ok),
    show(c.read_coils(0, 0), ok),
    show(c.read_holding_registers(65535, 126), ok),
    show(c.read_holding_registers(65535, 2), ok),
]
c.close()
print(json.dumps(out))
)";
  auto py = mt::Subprocess({"/usr/bin/python3", "-c", script, std::to_string(port_)});
  auto output = py.read_all();
  ASSERT_EQ(py.wait(), 0) << output;
  auto got = json::parse(output);
  const json ex2 = {{"exception", 2}};
  const json expected = json::array({
      {0, 1, 0},
      ex2,  // 16 and 17 are in the gap
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 1, 0, 1, 0, 1, 0, 1},
      ex2,
      {108, 109},
      ex2,
      {500, 501, 502, 503, 504},
      ex2,
      "ok",
      ex2,
      "ok",
      ex2,
      "ok",
      ex2,
      "ok",
      ex2,
      "ok",  // (100 & 0xF2) | (0x25 & ~0xF2) = 0x65
      ex2,
      {1, 7, 8},  // written before read
      ex2,
      json::array({0x1234}),
      {"4201ff", true},
      {0x83, 0, {{"0", "Acme"}, {"1", "AC-1"}, {"2", "1.0"}}},
      {0, 1, 2, 3, 4},
      {0xFF, 0x81, json::array({0x80})},
      {0, json::array({0x81})},
      {{"4", "Meter"}},
      ex2,
      {{"exception", 3}},
      {{"exception", 3}},  // the quantity is judged before the address
      ex2,
  });
  ASSERT_EQ(got.size(), expected.size()) << got.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "request " << i;
  EXPECT_EQ(holding(0), 0x65);
  EXPECT_EQ(holding(25), 2525);
}

TEST_F(DeviceServer, LibmodbusReadsAndWritesEveryTableAndIsRefusedInTheGaps) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
  ASSERT_EQ(modbus_connect(ctx), 0);
  std::uint8_t bits[8];
  ASSERT_EQ(modbus_write_bit(ctx, 104, 1), 1);
  ASSERT_EQ(modbus_read_bits(ctx, 100, 8, bits), 8);
  EXPECT_EQ(bits[4], 1);
  ASSERT_EQ(modbus_read_input_bits(ctx, 0, 4, bits), 4);
  EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{0, 1, 0, 1}));
  std::uint16_t words[5] = {9, 8, 7};  // room for the five read back
  ASSERT_EQ(modbus_write_and_read_registers(ctx, 22, 3, words, 20, 5, words), 5);
  EXPECT_EQ(words[2], 9);
  EXPECT_EQ(modbus_read_registers(ctx, 10, 1, words), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(modbus_read_input_registers(ctx, 4, 1, words), 1);
  EXPECT_EQ(words[0], 504);
  std::uint8_t id[64];
  EXPECT_EQ(modbus_report_slave_id(ctx, sizeof id, id), 3);
  EXPECT_EQ(id[0], 0x42);
  modbus_close(ctx);
  modbus_free(ctx);
}

}  // namespace
}  // namespace brimlet::device
