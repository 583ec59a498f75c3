// Starting, replacing and stopping the slave by command; the two store commands; and this tool's own
// master on its own virtual slave.

#include <unistd.h>

#include "tests/slave/slave_fixture.hpp"

namespace brimlet::slave_test {
namespace {

using mt::mbap;
using mt::read_request_pdu;
using mt::registers_pdu;

// One read of register `address` on a raw connection; the value, or -1 without an answer.
int read_one(int fd, std::uint16_t address) {
  static std::uint16_t transaction = 0;
  mt::send_bytes(fd, mbap(++transaction, 1, read_request_pdu(3, address, 1)));
  auto answer = mt::recv_bytes(fd, 11, 3s);
  if (answer.size() != 11 || answer[7] != 3) return -1;
  return answer[9] << 8 | answer[10];
}

TEST(SlaveLifecycle, ABusyPortFailsTheSecondStartAndTheFirstSlaveGoesOn) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 4}, {"value", 44}}));
  auto again = engine.call("slave_start", slave_config(port, 20));
  EXPECT_EQ(again.status, Reply::Status::failed);
  EXPECT_EQ(again.error, "Address already in use");
  int fd = mt::connect_loopback(port);
  EXPECT_EQ(read_one(fd, 4), 44);
  ::close(fd);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 100}}).value.size(), 10u);
  EXPECT_EQ(wait_log_messages(engine, 1), (std::vector<std::string>{"Read holding regs 4..5 (1 words)"}));
}

TEST(SlaveLifecycle, AStartOnAnotherPortStopsTheFirstAndServesAFreshStore) {
  EngineHarness engine;
  auto first = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 4}, {"value", 44}}));
  auto second = start_tcp_slave(engine, 10);
  EXPECT_TRUE(wait_for_message(engine, "Server stopped"));
  EXPECT_EQ(mt::connect_loopback(first), -1);
  int fd = mt::connect_loopback(second);
  EXPECT_EQ(read_one(fd, 4), 0);
  ::close(fd);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 10}}).value, json(std::vector<int>(10, 0)));
}

TEST(SlaveLifecycle, StopClosesTheListenerWhileConnectedMastersKeepTheOldStore) {
  auto harness = std::make_unique<EngineHarness>();
  auto& engine = *harness;
  auto port = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 3}, {"value", 33}}));
  int connected = mt::connect_loopback(port);
  ASSERT_EQ(read_one(connected, 3), 33);

  expect_ok(engine.call("slave_stop"));
  EXPECT_TRUE(wait_for_message(engine, "Server stopped"));
  EXPECT_EQ(mt::connect_loopback(port), -1);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 1}}).error, "Slave not running");
  EXPECT_EQ(read_one(connected, 3), 33);
  EXPECT_EQ(wait_log_messages(engine, 3),
            (std::vector<std::string>{"Read holding regs 3..4 (1 words)", "Server stopped",
                                      "Read holding regs 3..4 (1 words)"}));

  // A new slave does not touch that connection either.
  auto other = start_tcp_slave(engine, 10);
  EXPECT_EQ(read_one(connected, 3), 33);
  int fresh = mt::connect_loopback(other);
  EXPECT_EQ(read_one(fresh, 3), 0);
  ::close(fresh);
  // Both reads reach the log: the old queue's forwarder lives as long as the old connection.
  EXPECT_EQ(wait_log_messages(engine, 5).size(), 5u);

  // The engine closes while that master is still connected: the connection ends with it.
  harness.reset();
  EXPECT_TRUE(mt::closed_without_answer(connected));
  ::close(connected);
}

TEST(SlaveLifecycle, StoreCommandsNeedARunningSlaveAndStayInsideTheStore) {
  EngineHarness engine;
  struct Step {
    const char* command;
    json args;
    json value;         // the result when it succeeds
    const char* error;  // or the error text
  };
  const json none = nullptr;
  auto run = [&](const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      SCOPED_TRACE(std::string(s.command) + " " + s.args.dump());
      auto reply = engine.call(s.command, s.args);
      if (s.error != nullptr) {
        EXPECT_EQ(reply.status, Reply::Status::failed);
        EXPECT_EQ(reply.error, s.error);
      } else {
        EXPECT_EQ(reply.status, Reply::Status::ok) << reply.error;
        EXPECT_EQ(reply.value, s.value);
      }
    }
  };
  const json read_90_20 = {{"start", 90}, {"count", 20}};
  run({
      {"slave_read_registers", read_90_20, none, "Slave not running"},
      {"slave_write_register", {{"address", 0}, {"value", 1}}, none, "Slave not running"},
      {"slave_stop", json::object(), none, nullptr},
  });
  auto port = start_tcp_slave(engine, 100);
  run({
      {"slave_read_registers", read_90_20, json(std::vector<int>(10, 0)), nullptr},
      {"slave_read_registers", {{"start", 100}, {"count", 5}}, json::array(), nullptr},
      {"slave_write_register", {{"address", 100}, {"value", 1}}, none, "Address 100 out of range"},
      {"slave_write_register", {{"address", 65535}, {"value", 1}}, none, "Address 65535 out of range"},
      {"slave_write_register", {{"address", 99}, {"value", 65535}}, none, nullptr},
  });
  int fd = mt::connect_loopback(port);
  EXPECT_EQ(read_one(fd, 99), 65535);
  ::close(fd);
  run({
      {"slave_stop", json::object(), none, nullptr},
      {"slave_stop", json::object(), none, nullptr},
      {"slave_read_registers", read_90_20, none, "Slave not running"},
  });
  // The store commands log nothing: only the master's read and the stop.
  EXPECT_TRUE(wait_for_message(engine, "Server stopped"));
  EXPECT_EQ(log_messages(engine), (std::vector<std::string>{"Read holding regs 99..100 (1 words)", "Server stopped"}));
}

json tag(int address) {
  return {{"name", "t"}, {"address", address}, {"type", "uint16"}, {"register_area", "holding"}, {"scale", 1.0}};
}

TEST(MasterOnVirtualSlave, PollsItsOwnSlaveWithBothLogsFlowingAndSurvivesAReconnect) {
  EngineHarness engine;
  auto early = engine.call("connect_rtu_virtual", {{"unitId", 3}});
  EXPECT_EQ(early.error, "No virtual slave running");

  expect_ok(engine.call("slave_start_rtu_virtual", {{"registerCount", 10}}));
  expect_ok(engine.call("slave_write_register", {{"address", 2}, {"value", 42}}));
  expect_ok(engine.call("connect_rtu_virtual", {{"unitId", 3}}));
  auto connected = engine.wait_events("tcp-event", 1);
  EXPECT_EQ(connected.back()["event_type"], "connect");
  EXPECT_EQ(connected.back()["detail"], "virtual PTY");

  auto read = engine.call("read_tags", {{"tags", {tag(2), tag(3)}}});
  expect_ok(read);
  EXPECT_EQ(read.value, json({{{"Float64", 42.0}}, {{"Float64", 0.0}}}));
  auto traffic = engine.wait_events("traffic-log", 2);
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_EQ(traffic[0]["direction"], "TX");
  EXPECT_EQ(traffic[1]["direction"], "RX");
  EXPECT_TRUE(wait_for_message(engine, "Read holding regs 2..4 (2 words)"));

  expect_ok(engine.call("disconnect"));
  expect_ok(engine.call("connect_rtu_virtual", {{"unitId", 3}}));
  auto again = engine.call("read_tags", {{"tags", {tag(2)}}});
  expect_ok(again);
  EXPECT_EQ(again.value, json({{{"Float64", 42.0}}}));

  // Without the virtual slave there is nothing to attach to.
  expect_ok(engine.call("slave_stop"));
  EXPECT_EQ(engine.call("connect_rtu_virtual", {{"unitId", 3}}).error, "No virtual slave running");
}

}  // namespace
}  // namespace brimlet::slave_test
