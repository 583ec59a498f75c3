// A slave given a unit id answers as that unit only: on TCP also to 0xFF (no unit) and with exception 0x0B
// (gateway target failed to respond) for other units; on a serial line it stays silent for other
// addresses, as a slave sharing the line with others must, and carries out broadcasts without answering.

#include <unistd.h>

#include <regex>

#include "tests/slave/slave_fixture.hpp"

namespace brimlet::slave_test {
namespace {

using mt::mbap;
using mt::read_request_pdu;
using mt::registers_pdu;

// mbpoll's output and exit status.
std::pair<std::string, int> mbpoll(std::vector<std::string> args) {
  args.insert(args.begin(), "mbpoll");
  mt::Subprocess process(args);
  auto output = process.read_all();
  return {output, process.wait()};
}

TEST(SlaveUnitId, TcpSlaveAnswersItsUnitAnd0xFFAndRefusesOthersWithGatewayTargetFailed) {
  EngineHarness engine;
  const auto port = free_port();
  auto args = slave_config(port, 10);
  args["unitId"] = 5;
  expect_ok(engine.call("slave_start", args));
  expect_ok(engine.call("slave_write_register", {{"address", 2}, {"value", 222}}));
  const auto p = std::to_string(port);

  auto [mine, mine_status] =
      mbpoll({"-m", "tcp", "-p", p, "-a", "5", "-0", "-r", "2", "-c", "1", "-1", "-o", "2", "127.0.0.1"});
  EXPECT_EQ(mine_status, 0) << mine;
  EXPECT_TRUE(std::regex_search(mine, std::regex(R"(\[2\]:\s+222)"))) << mine;
  auto [other, other_status] =
      mbpoll({"-m", "tcp", "-p", p, "-a", "6", "-0", "-r", "2", "-c", "1", "-1", "-o", "2", "127.0.0.1"});
  EXPECT_FALSE(std::regex_search(other, std::regex(R"(\[2\]:\s+222)"))) << other;

  int fd = mt::connect_loopback(port);
  struct Case {
    std::uint8_t unit;
    Bytes answer;
  } cases[] = {
      {5, registers_pdu(3, {222})}, {0xFF, registers_pdu(3, {222})}, {6, {0x83, 0x0B}}, {0, {0x83, 0x0B}},
  };
  std::uint16_t transaction = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.unit});
    mt::send_bytes(fd, mbap(++transaction, c.unit, read_request_pdu(3, 2, 1)));
    auto expected = mbap(transaction, c.unit, c.answer);
    EXPECT_EQ(mt::recv_bytes(fd, expected.size()), expected);
  }
  ::close(fd);
}

TEST(SlaveUnitId, RtuSlaveIsSilentForOtherUnitsOnASharedLineAndCarriesOutBroadcasts) {
  EngineHarness engine;
  auto started = engine.call("slave_start_rtu_virtual", {{"registerCount", 10}, {"unitId", 5}});
  expect_ok(started);
  const std::string path = started.value;
  expect_ok(engine.call("slave_write_register", {{"address", 1}, {"value", 111}}));
  int fd = open_raw(path);
  ASSERT_GE(fd, 0);

  // Requests for the other slaves on the line, for reserved addresses and a broadcast, each followed by
  // one for this slave: its answer is the only thing on the line.
  const Bytes unanswered[] = {
      mt::rtu(6, read_request_pdu(3, 1, 1)),  mt::rtu(1, read_request_pdu(3, 1, 1)),
      mt::rtu(248, read_request_pdu(3, 1, 1)), mt::rtu(255, read_request_pdu(3, 1, 1)),
      mt::rtu(6, {6, 0, 1, 0, 66}),           mt::rtu(0, {6, 0, 3, 0, 33}),
  };
  for (const auto& request : unanswered) {
    SCOPED_TRACE(int{request[0]});
    mt::write_fd(fd, request);
    std::this_thread::sleep_for(10ms);  // the line's silence between two frames
    mt::write_fd(fd, mt::rtu(5, read_request_pdu(3, 1, 1)));
    auto answer = mt::rtu(5, registers_pdu(3, {111}));
    EXPECT_EQ(mt::recv_bytes(fd, answer.size() + 1, 300ms), answer);
  }
  ::close(fd);
  // The broadcast was carried out; the write for unit 6 was not.
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 4}}).value, json({0, 111, 0, 33}));

  auto [mine, status] = mbpoll({"-m", "rtu", "-b", "115200", "-P", "none", "-a", "5", "-0", "-r", "3", "-c", "1",
                                "-1", "-o", "2", path});
  EXPECT_EQ(status, 0) << mine;
  EXPECT_TRUE(std::regex_search(mine, std::regex(R"(\[3\]:\s+33)"))) << mine;
  auto [other, other_status] = mbpoll({"-m", "rtu", "-b", "115200", "-P", "none", "-a", "6", "-0", "-r", "3", "-c",
                                       "1", "-1", "-o", "0.3", path});
  EXPECT_FALSE(std::regex_search(other, std::regex(R"(\[3\]:\s+33)"))) << other;
}

TEST(SlaveUnitId, WithoutAUnitIdEveryAddressIsAnsweredButTheReservedOnes) {
  EngineHarness engine;
  auto started = engine.call("slave_start_rtu_virtual", {{"registerCount", 10}});
  expect_ok(started);
  int fd = open_raw(started.value);
  ASSERT_GE(fd, 0);
  for (std::uint8_t unit : {1, 99, 247}) {
    mt::write_fd(fd, mt::rtu(unit, read_request_pdu(3, 0, 1)));
    auto answer = mt::rtu(unit, registers_pdu(3, {0}));
    EXPECT_EQ(mt::recv_bytes(fd, answer.size()), answer) << int{unit};
  }
  mt::write_fd(fd, mt::rtu(248, read_request_pdu(3, 0, 1)));
  EXPECT_TRUE(mt::recv_bytes(fd, 1, 200ms).empty());
  ::close(fd);
}

TEST(SlaveUnitId, AUnitIdOutsideOneTo247IsRefusedAndChangesNothing) {
  EngineHarness engine;
  const auto port = free_port();
  for (int unit : {0, 248, 255, 300}) {
    SCOPED_TRACE(unit);
    auto args = slave_config(port, 10);
    args["unitId"] = unit;
    auto reply = engine.call("slave_start", args);
    EXPECT_NE(reply.status, Reply::Status::ok);
    EXPECT_NE(reply.error.find("unit id"), std::string::npos) << reply.error;
    EXPECT_NE(engine.call("slave_start_rtu_virtual", {{"registerCount", 1}, {"unitId", unit}}).status,
              Reply::Status::ok);
  }
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 1}}).error, "Slave not running");
}

}  // namespace
}  // namespace brimlet::slave_test
