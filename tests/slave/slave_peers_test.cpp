// The engine's slave, started by command, polled by masters no one here wrote (libmodbus, mbpoll) and by
// raw peers that check the bytes: on TCP and on the virtual serial port.

#include <unistd.h>

#include <regex>

#include "tests/slave/slave_fixture.hpp"

namespace brimlet::slave_test {
namespace {

using mt::mbap;
using mt::read_request_pdu;
using mt::registers_pdu;

std::string run_mbpoll(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"mbpoll"};
  argv.insert(argv.end(), args.begin(), args.end());
  mt::Subprocess process(argv);
  auto output = process.read_all();
  EXPECT_EQ(process.wait(), 0) << output;
  return output;
}

TEST(SlaveTcp, ServesLibmodbusAndMbpollWhateverUnitTheyAddress) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 100);

  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  ASSERT_EQ(modbus_connect(ctx), 0);
  modbus_set_slave(ctx, 7);
  ASSERT_EQ(modbus_write_register(ctx, 5, 77), 1);
  std::uint16_t block[3] = {1, 2, 3};
  ASSERT_EQ(modbus_write_registers(ctx, 10, 3, block), 3);
  std::uint16_t words[13];
  ASSERT_EQ(modbus_read_registers(ctx, 0, 13, words), 13);
  EXPECT_EQ(words[5], 77);
  EXPECT_EQ(words[12], 3);
  modbus_close(ctx);
  modbus_free(ctx);

  // libmodbus does not check the unit of a TCP answer: the bytes do.
  int fd = mt::connect_loopback(port);
  mt::send_bytes(fd, mbap(0xBEEF, 7, read_request_pdu(3, 5, 1)));
  EXPECT_EQ(mt::recv_bytes(fd, 11), mbap(0xBEEF, 7, registers_pdu(3, {77})));
  ::close(fd);

  auto p = std::to_string(port);
  run_mbpoll({"-m", "tcp", "-p", p, "-a", "3", "-0", "-r", "20", "-1", "-o", "2", "127.0.0.1", "555"});
  auto output =
      run_mbpoll({"-m", "tcp", "-p", p, "-a", "3", "-0", "-r", "20", "-c", "1", "-1", "-o", "2", "127.0.0.1"});
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\[20\]:\s+555)"))) << output;

  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 10}, {"count", 3}}).value, json({1, 2, 3}));
  EXPECT_EQ(wait_log_messages(engine, 6),
            (std::vector<std::string>{"Write single reg 5 = 77", "Write 3 regs at 10..13",
                                      "Read holding regs 0..13 (13 words)", "Read holding regs 5..6 (1 words)",
                                      "Write single reg 20 = 555", "Read holding regs 20..21 (1 words)"}));
}

TEST(SlaveRtuVirtual, ServesLibmodbusAndMbpollOnItsPathAndAnswersWithTheirAddress) {
  EngineHarness engine;
  auto started = engine.call("slave_start_rtu_virtual", {{"registerCount", 50}});
  expect_ok(started);
  const std::string path = started.value;
  EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
  EXPECT_EQ(wait_log_messages(engine, 1).front(), "Virtual RTU slave started at " + path);

  modbus_t* ctx = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
  ASSERT_EQ(modbus_connect(ctx), 0);
  modbus_set_slave(ctx, 7);  // libmodbus refuses an RTU answer from another address
  ASSERT_EQ(modbus_write_register(ctx, 49, 4949), 1);
  std::uint16_t block[2] = {11, 12};
  ASSERT_EQ(modbus_write_registers(ctx, 1, 2, block), 2);
  std::uint16_t words[3];
  ASSERT_EQ(modbus_read_registers(ctx, 0, 3, words), 3);
  EXPECT_EQ(std::vector<std::uint16_t>(words, words + 3), (std::vector<std::uint16_t>{0, 11, 12}));
  modbus_close(ctx);
  modbus_free(ctx);

  auto output = run_mbpoll(
      {"-m", "rtu", "-b", "115200", "-P", "none", "-a", "9", "-0", "-r", "48", "-c", "2", "-1", "-o", "2", path});
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\[48\]:\s+0\s+\[49\]:\s+4949)"))) << output;

  expect_ok(engine.call("slave_stop"));
  EXPECT_TRUE(wait_for_message(engine, "Virtual RTU server stopped"));
  EXPECT_EQ(log_messages(engine),
            (std::vector<std::string>{"Virtual RTU slave started at " + path, "Write single reg 49 = 4949",
                                      "Write 2 regs at 1..3", "Read holding regs 0..3 (3 words)",
                                      "Read holding regs 48..50 (2 words)", "Virtual RTU server stopped"}));
}

TEST(SlaveTcp, OutOfRangeWritesAreRefusedWholeAndLogged) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 100);
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  ASSERT_EQ(modbus_connect(ctx), 0);
  ASSERT_EQ(modbus_write_register(ctx, 99, 1), 1);
  EXPECT_EQ(modbus_write_register(ctx, 100, 2), -1);
  EXPECT_EQ(errno, EMBXILADD);
  std::uint16_t block[3] = {4, 5, 6};
  EXPECT_EQ(modbus_write_registers(ctx, 98, 3, block), -1);
  EXPECT_EQ(errno, EMBXILADD);
  modbus_close(ctx);
  modbus_free(ctx);

  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 97}, {"count", 10}}).value, json({0, 0, 1}));
  auto entries = engine.wait_events("slave-log", 3);
  ASSERT_EQ(entries.size(), 3u);
  // libmodbus addresses a TCP slave as unit 0xFF unless told otherwise.
  EXPECT_EQ(entries[0]["values"], json({1}));
  EXPECT_EQ(entries[0]["outcome"], "ok");
  EXPECT_EQ(entries[1], json({{"timestamp", entries[1]["timestamp"]},
                              {"function_code", 6},
                              {"address", 100},
                              {"quantity", 1},
                              {"message", "Write rejected: addr 100 out of range"},
                              {"unit", 255},
                              {"values", json::array()},
                              {"outcome", "exception"},
                              {"exception_code", 2},
                              {"fault", nullptr},
                              {"delay_ms", 0}}));
  EXPECT_EQ(entries[2]["message"], "Write rejected: 98..101 out of range (max 100)");
  EXPECT_EQ(entries[2]["function_code"], 16);
  EXPECT_EQ(entries[2]["address"], 98);
  EXPECT_EQ(entries[2]["quantity"], 3);
}

TEST(SlaveTcp, OtherFunctionsGetIllegalFunctionBeforeTheirFieldsAreCheckedAndALogLine) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 100);
  const Bytes refused[] = {
      read_request_pdu(1, 0, 8),              // read coils
      read_request_pdu(2, 0, 8),              // read discrete inputs
      read_request_pdu(4, 0, 2),              // read input registers
      {5, 0, 1, 0xFF, 0x00},                  // write single coil
      {15, 0, 0, 0, 8, 1, 0xFF},              // write multiple coils
      {17},                                   // report server id
      {22, 0, 1, 0xFF, 0xFF, 0, 0},           // mask write register
      {23, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 7},  // read/write multiple registers
      // The function is judged before the quantity (3) and the address (2).
      read_request_pdu(1, 0, 0),              // quantity 0
      read_request_pdu(2, 0, 2001),           // quantity past the limit
      read_request_pdu(4, 65535, 2),          // address past the end
      {5, 0, 1, 0x12, 0x34},                  // a coil value that is neither on nor off
      {15, 0, 0, 0, 0, 0},                    // no coils
      {15, 0, 0, 0, 8, 3, 0xFF},              // a byte count that does not match
      {0x2B, 0x0E, 0x01, 0x00},               // read device identification
  };
  int fd = mt::connect_loopback(port);
  std::uint16_t transaction = 0;
  for (const auto& pdu : refused) {
    SCOPED_TRACE(int{pdu[0]});
    mt::send_bytes(fd, mbap(++transaction, 1, pdu));
    auto expected = mbap(transaction, 1, {static_cast<std::uint8_t>(pdu[0] | 0x80), 0x01});
    EXPECT_EQ(mt::recv_bytes(fd, expected.size()), expected);
  }
  // One served request after them; every refusal is on the log before it.
  mt::send_bytes(fd, mbap(++transaction, 1, read_request_pdu(3, 1, 1)));
  EXPECT_EQ(mt::recv_bytes(fd, 11), mbap(transaction, 1, registers_pdu(3, {0})));
  ::close(fd);
  std::vector<std::string> lines;
  for (const auto& pdu : refused) lines.push_back("Refused: function " + std::to_string(pdu[0]) + " not served");
  lines.push_back("Read holding regs 1..2 (1 words)");
  EXPECT_EQ(wait_log_messages(engine, lines.size()), lines);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 3}}).value, json({0, 0, 0}));
}

TEST(SlaveTcp, AStoreOfNoRegistersRefusesEveryReadAndWrite) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 0);
  int fd = mt::connect_loopback(port);
  struct Case {
    Bytes request, answer;
  } cases[] = {
      {read_request_pdu(3, 0, 3), {0x83, 2}},
      {{6, 0, 0, 0, 1}, {0x86, 2}},
      {{16, 0, 0, 0, 1, 2, 0, 1}, {0x90, 2}},
  };
  std::uint16_t transaction = 0;
  for (const auto& c : cases) {
    mt::send_bytes(fd, mbap(++transaction, 1, c.request));
    auto expected = mbap(transaction, 1, c.answer);
    EXPECT_EQ(mt::recv_bytes(fd, expected.size()), expected);
  }
  ::close(fd);
  EXPECT_EQ(wait_log_messages(engine, 3),
            (std::vector<std::string>{"Read rejected: 0..3 out of range (max 0)", "Write rejected: addr 0 out of range",
                                      "Write rejected: 0..1 out of range (max 0)"}));
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 5}}).value, json::array());
  EXPECT_EQ(engine.call("slave_write_register", {{"address", 0}, {"value", 1}}).error, "Address 0 out of range");
}

}  // namespace
}  // namespace brimlet::slave_test
