// Starting, replacing and stopping the slave by command; the two store commands; and this tool's own
// master on its own virtual slave.

#include <unistd.h>

#include <thread>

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

TEST(SlaveLifecycle, AStartOnAnotherPortStopsTheFirstAndClosesItsConnections) {
  EngineHarness engine;
  auto first = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 4}, {"value", 44}}));
  int old_master = mt::connect_loopback(first);
  ASSERT_EQ(read_one(old_master, 4), 44);

  auto second = start_tcp_slave(engine, 10);
  // Once the new slave is up, the old one's master is let go: it connects again, to the new slave.
  EXPECT_TRUE(mt::closed_without_answer(old_master));
  ::close(old_master);
  EXPECT_TRUE(wait_for_message(engine, "Server stopped"));
  EXPECT_EQ(mt::connect_loopback(first), -1);
  int fd = mt::connect_loopback(second);
  EXPECT_EQ(read_one(fd, 4), 0);
  ::close(fd);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 10}}).value, json(std::vector<int>(10, 0)));
}

TEST(SlaveLifecycle, StopClosesTheListenerAndEveryConnection) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 3}, {"value", 33}}));
  int polling = mt::connect_loopback(port);
  ASSERT_EQ(read_one(polling, 3), 33);
  int idle = mt::connect_loopback(port);

  expect_ok(engine.call("slave_stop"));
  // Once the stop has returned, nothing confirms a write into the store that nobody sees any more.
  mt::send_bytes(polling, mbap(0x0606, 1, read_request_pdu(6, 3, 1234)));
  EXPECT_TRUE(mt::closed_without_answer(polling));
  EXPECT_TRUE(mt::closed_without_answer(idle));
  ::close(polling);
  ::close(idle);
  EXPECT_EQ(mt::connect_loopback(port), -1);
  EXPECT_EQ(engine.call("slave_read_registers", {{"start", 0}, {"count", 1}}).error, "Slave not running");
  EXPECT_TRUE(wait_for_message(engine, "Server stopped"));
  EXPECT_EQ(log_messages(engine), (std::vector<std::string>{"Read holding regs 3..4 (1 words)", "Server stopped"}));
}

TEST(SlaveLifecycle, AMasterPollingThroughARestartOnTheSamePortReadsTheNewStore) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 10);
  expect_ok(engine.call("slave_write_register", {{"address", 3}, {"value", 33}}));
  expect_ok(engine.call("connect", {{"config", {{"ip", "127.0.0.1"}, {"port", port}}}}));
  const json args = {
      {"tags", {{{"name", "t"}, {"address", 3}, {"type", "uint16"}, {"register_area", "holding"}, {"scale", 1.0}}}}};
  EXPECT_EQ(engine.call("read_tags", args).value, json({{{"Float64", 33.0}}}));

  expect_ok(engine.call("slave_stop"));
  EXPECT_EQ(engine.call("read_tags", args).value, json({{{"Float64", nullptr}}}));  // meets the closed connection
  expect_ok(engine.call("slave_start", slave_config(port, 10)));
  expect_ok(engine.call("slave_write_register", {{"address", 3}, {"value", 44}}));
  Reply reply;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    reply = engine.call("read_tags", args);
    if (reply.status == Reply::Status::ok) break;
    std::this_thread::sleep_for(50ms);  // the poll interval
  }
  EXPECT_EQ(reply.value, json({{{"Float64", 44.0}}})) << reply.error;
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

  // The virtual slave restarts on a new port: the master's line ends with the old one, and its polls
  // follow the new one without a new connect.
  expect_ok(engine.call("slave_stop"));
  EXPECT_EQ(engine.call("read_tags", {{"tags", {tag(2)}}}).value, json({{{"Float64", nullptr}}}));
  EXPECT_EQ(engine.call("read_tags", {{"tags", {tag(2)}}}).error, "Connection lost: No virtual slave running");
  expect_ok(engine.call("slave_start_rtu_virtual", {{"registerCount", 10}}));
  expect_ok(engine.call("slave_write_register", {{"address", 2}, {"value", 7}}));
  Reply followed;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    followed = engine.call("read_tags", {{"tags", {tag(2)}}});
    if (followed.status == Reply::Status::ok) break;
    std::this_thread::sleep_for(50ms);  // the poll interval
  }
  EXPECT_EQ(followed.value, json({{{"Float64", 7.0}}})) << followed.error;

  // Without the virtual slave there is nothing to attach to.
  expect_ok(engine.call("slave_stop"));
  EXPECT_EQ(engine.call("connect_rtu_virtual", {{"unitId", 3}}).error, "No virtual slave running");

  // Every event is written with its keys in the order of its record.
  const std::pair<const char*, std::vector<std::string>> orders[] = {
      {"slave-log",
       {"timestamp", "function_code", "address", "quantity", "message", "unit", "values", "outcome", "exception_code",
        "fault", "delay_ms"}},
      {"tcp-event", {"timestamp", "event_type", "detail", "connection"}},
      {"traffic-log", {"timestamp", "direction", "function_code", "address", "data", "length", "connection"}},
  };
  for (const auto& [name, keys] : orders) {
    auto payloads = engine.payloads_as_written(name);
    EXPECT_FALSE(payloads.empty()) << name;
    for (const auto& payload : payloads) EXPECT_EQ(brimlet::testing::keys_of(payload), keys) << name;
  }
}

// Two libmodbus masters connect, then one leaves: the count follows in engine_state and in the events.
TEST(SlaveLifecycle, CountsTheMastersConnected) {
  EngineHarness engine;
  auto port = start_tcp_slave(engine, 10);
  auto clients = [&] { return engine.call("engine_state").value["slave"]["clients"]; };
  EXPECT_EQ(clients(), 0);

  std::vector<modbus_t*> masters;
  for (int i = 0; i < 2; ++i) {
    masters.push_back(modbus_new_tcp("127.0.0.1", port));
    ASSERT_EQ(modbus_connect(masters.back()), 0);
    std::uint16_t word = 1;
    ASSERT_EQ(modbus_read_registers(masters.back(), 0, 1, &word), 1);  // accepted and served
    EXPECT_EQ(word, 0);
  }
  EXPECT_EQ(clients(), 2);

  modbus_close(masters[0]);
  auto counts = engine.wait_events("slave-clients", 3);
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0]["count"], 1);
  EXPECT_EQ(counts[1]["count"], 2);
  EXPECT_EQ(counts[2]["count"], 1);
  EXPECT_EQ(clients(), 1);
  std::uint16_t word = 1;
  EXPECT_EQ(modbus_read_registers(masters[1], 0, 1, &word), 1);

  expect_ok(engine.call("slave_stop"));
  EXPECT_EQ(clients(), nullptr);
  for (auto* m : masters) {
    modbus_close(m);
    modbus_free(m);
  }
}

}  // namespace
}  // namespace brimlet::slave_test
