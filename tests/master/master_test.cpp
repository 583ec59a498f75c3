// The master commands driven by name, as the interface drives them, against peers: the libmodbus
// slave, this tool's own slave (which logs every request it sees), raw pseudo-terminal devices that
// misbehave on purpose, and small services served by the protocol layer.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "modbus/crc.hpp"
#include "modbus/server_tcp.hpp"
#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

}  // namespace

TEST(MasterTcp, GroupsAdjacentTagsDecodesAndScalesAgainstLibmodbus) {
  LibmodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));

  // 0 (uint16), 1 (float32) and 3 (int16) are one run of 4 registers; 10 then 0 split; 1500 is
  // past the peer's map, so that group alone reads null.
  auto reply = engine.call("read_tags", {{"tags",
                                          {tag("a", 0), tag("b", 1, "float32"), tag("c", 3, "int16"), tag("d", 10),
                                           tag("e", 0, "uint16", "holding", 0.1), tag("f", 1500), tag("g", 2, "uint16", "input"),
                                           tag("h", 3, "uint16", "coil"), tag("i", 1, "uint16", "discrete")}}});
  expect_ok(reply);
  auto v = numbers(reply);
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[0], 1000);
  EXPECT_FLOAT_EQ(v[1], std::bit_cast<float>(std::uint32_t{1001} << 16 | 1002));
  EXPECT_EQ(v[2], 1003);
  EXPECT_EQ(v[3], 1010);
  EXPECT_DOUBLE_EQ(v[4], 1000 * 0.1);
  EXPECT_TRUE(std::isnan(v[5]));
  EXPECT_EQ(v[6], 2002);  // input register 2
  EXPECT_EQ(v[7], 1);     // coil 3 is on
  EXPECT_EQ(v[8], 1);     // discrete input 1 is on

  auto log = wait_traffic(engine, 14);
  std::vector<std::string> tx;
  for (const auto& line : log)
    if (line.rfind("TX", 0) == 0) tx.push_back(line);
  EXPECT_EQ(tx, (std::vector<std::string>{"TX 3 0 count=4 4", "TX 3 10 count=1 1", "TX 3 0 count=1 1",
                                          "TX 3 1500 count=1 1", "TX 4 2 count=1 1", "TX 1 3 count=1 1",
                                          "TX 2 1 count=1 1"}));
  EXPECT_EQ(log[1], R"(RX 3 0 ["0x03E8", "0x03E9", "0x03EA", "0x03EB"] 4)");
  EXPECT_EQ(log[7], "RX 3 1500 Exception: IllegalDataAddress 0");  // why the group at 1500 reads null
  EXPECT_EQ(log[11], "RX 1 3 [1] 1");

  // Every event is written with its keys in the order of its record.
  for (const auto& payload : engine.payloads_as_written("traffic-log"))
    EXPECT_EQ(brimlet::testing::keys_of(payload),
              (std::vector<std::string>{"timestamp", "direction", "function_code", "address", "data", "length", "connection"}));
  auto events = engine.payloads_as_written("tcp-event");
  ASSERT_EQ(events.size(), 2u);  // connecting, connect
  for (const auto& payload : events)
    EXPECT_EQ(brimlet::testing::keys_of(payload), (std::vector<std::string>{"timestamp", "event_type", "detail", "connection"}));
}

TEST(MasterTcp, WritesAndReadsBackInEveryWordOrder) {
  LibmodbusPeer peer;
  struct Case {
    const char* order;
    std::vector<double> float_words;  // float32 1.0 as the peer stores it
  } cases[] = {{"big", {0x3F80, 0}}, {"little", {0, 0x3F80}}, {"swapped", {0x803F, 0}}, {"reversed", {0, 0x803F}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    EngineHarness engine;
    expect_ok(engine.call("connect", {{"config", tcp_config(peer.port, c.order)}}));
    expect_ok(engine.call("write_tag", {{"tag", tag("f", 100, "float32")}, {"value", 1.0}}));
    expect_ok(engine.call("write_tag", {{"tag", tag("i", 110, "int32")}, {"value", -70000}}));
    expect_ok(engine.call("write_tag", {{"tag", tag("d", 120, "float64")}, {"value", -2.5e-7}}));
    expect_ok(engine.call("write_tag", {{"tag", tag("u", 130)}, {"value", 65535}}));
    auto raw = engine.call("read_tags", {{"tags", {tag("w0", 100), tag("w1", 101)}}});
    EXPECT_EQ(numbers(raw), c.float_words);
    auto typed = engine.call("read_tags", {{"tags", {tag("f", 100, "float32"), tag("i", 110, "int32"),
                                                     tag("d", 120, "float64"), tag("u", 130)}}});
    EXPECT_EQ(numbers(typed), (std::vector<double>{1.0, -70000, -2.5e-7, 65535}));
  }
}

TEST(MasterTcp, CountsTheRequestsItsOwnSlaveSawAndHandlesShortAnswers) {
  EngineHarness engine;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  int port = probe.local_endpoint().port();
  probe.close();
  expect_ok(engine.call("slave_start", {{"config", {{"bind_addr", "127.0.0.1"}, {"port", port}, {"register_count", 10}}}}));
  expect_ok(engine.call("slave_write_register", {{"address", 8}, {"value", 235}}));
  expect_ok(engine.call("connect", {{"config", tcp_config(port)}}));

  auto reply = engine.call("read_tags", {{"tags",
                                          {tag("a", 0), tag("b", 1, "float32"), tag("c", 3, "int16"),
                                           tag("s", 8, "uint16", "holding", 0.1), tag("t", 9)}}});
  expect_ok(reply);
  auto v = numbers(reply);
  EXPECT_EQ(v[0], 0);
  EXPECT_DOUBLE_EQ(v[3], 23.5);
  // A float32 at 9 would need register 10: the slave refuses that group whole, and only it reads null.
  auto past = engine.call("read_tags", {{"tags", {tag("s", 8), tag("t", 9, "float32"), tag("a", 0)}}});
  EXPECT_TRUE(std::isnan(numbers(past)[0]));
  EXPECT_TRUE(std::isnan(numbers(past)[1]));
  EXPECT_EQ(numbers(past)[2], 0);
  auto seen = engine.wait_events("slave-log", 4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["message"], "Read holding regs 0..4 (4 words)");
  EXPECT_EQ(seen[1]["message"], "Read holding regs 8..10 (2 words)");
  EXPECT_EQ(seen[2]["message"], "Read rejected: 8..11 out of range (max 10)");
  EXPECT_EQ(seen[2]["quantity"], 3);
  EXPECT_EQ(seen[3]["message"], "Read holding regs 0..1 (1 words)");
}

TEST(MasterTcp, AShortAnswerReadsNullForEveryTagOfItsRequestWithTheReason) {
  // A device that answers one register fewer than asked.
  mt::TestMap map;
  mt::IoThread server;
  boost::asio::ip::tcp::acceptor listener(server.io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  int port = listener.local_endpoint().port();
  auto short_by_one = [&map]() -> mb::Service {
    return [service = map.service()](const mb::Request& r) mutable -> mb::ServiceReply {
      auto reply = service(r);
      if (auto* response = std::get_if<mb::Response>(&reply))
        if (auto* words = std::get_if<mb::ReadRegistersResponse>(response)) words->values.pop_back();
      return reply;
    };
  };
  boost::asio::co_spawn(server.io, mb::serve_tcp(std::move(listener), short_by_one), boost::asio::detached);

  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(port)}}));
  auto reply = engine.call("read_tags", {{"tags", {tag("a", 0), tag("b", 1, "float32")}}, {"detail", true}});
  // No value of a request whose answer is wrong is reported as read, not even the ones it covers.
  EXPECT_EQ(reply.value["values"], json::parse(R"([{"Float64": null}, {"Float64": null}])"));
  EXPECT_EQ(reply.value["errors"][0], "Protocol error: Answer has 2 registers, asked for 3");
  EXPECT_EQ(reply.value["errors"][1], reply.value["errors"][0]);
}

TEST(MasterTcp, CoilWriteFallsBackToMultipleCoilsAndReportsRefusals) {
  mt::TestMap map;
  auto refuse_single = [&map](bool refuse_multiple) {
    return [&map, refuse_multiple]() -> mb::Service {
      return [&map, service = map.service(), refuse_multiple](const mb::Request& r) mutable -> mb::ServiceReply {
        if (std::holds_alternative<mb::WriteSingleCoil>(r)) return mb::ExceptionCode::illegal_function;
        if (refuse_multiple && std::holds_alternative<mb::WriteMultipleCoils>(r)) return mb::ExceptionCode::server_device_busy;
        return service(r);
      };
    };
  };
  for (bool refuse_multiple : {false, true}) {
    mt::IoThread server;
    boost::asio::ip::tcp::acceptor listener(server.io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    int port = listener.local_endpoint().port();
    boost::asio::co_spawn(server.io, mb::serve_tcp(std::move(listener), refuse_single(refuse_multiple)), boost::asio::detached);

    EngineHarness engine;
    expect_ok(engine.call("connect", {{"config", tcp_config(port)}}));
    auto reply = engine.call("write_tag", {{"tag", tag("Pump", 4, "uint16", "coil")}, {"value", 1}});
    // Each refused request leaves an RX entry saying why.
    std::vector<std::string> expected = {"TX 5 4 coil=ON 1", "RX 5 4 Exception: IllegalFunction 0",
                                         "TX 15 4 (retry with FC0F) 1"};
    if (refuse_multiple) expected.push_back("RX 15 4 Exception: ServerDeviceBusy 0");
    EXPECT_EQ(wait_traffic(engine, expected.size()), expected);
    if (refuse_multiple) {
      EXPECT_EQ(reply.status, Reply::Status::failed);
      EXPECT_EQ(reply.error,
                "Write failed: Device rejected write (ServerDeviceBusy) \u2014 device may not support writes");
    } else {
      expect_ok(reply);
      EXPECT_TRUE(map.coil(4));
    }
  }
}

TEST(MasterTcp, FailedConnectsReportTwoEventsAndKeepTheInstalledClient) {
  LibmodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  int closed_port = closed.local_endpoint().port();
  closed.close();
  auto refused = engine.call("connect", {{"config", tcp_config(closed_port)}});
  EXPECT_EQ(refused.status, Reply::Status::failed);
  EXPECT_EQ(refused.error, "Connection failed: Connection refused");
  auto invalid = engine.call("connect", {{"config", {{"host", "plc.local"}}}});
  EXPECT_EQ(invalid.error, "Invalid config: Invalid address 'plc.local:502': not an IP address");

  auto events = engine.wait_events("tcp-event", 6);
  std::vector<std::string> seen;
  for (const auto& e : events) seen.push_back(e["event_type"].get<std::string>() + " " + e["detail"].get<std::string>());
  const auto address = "127.0.0.1:" + std::to_string(closed_port);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[2], "connecting " + address);
  EXPECT_EQ(seen[3], "error Connection refused: " + address);
  EXPECT_EQ(seen[4], "connecting plc.local:502");
  EXPECT_EQ(seen[5], "error plc.local:502: " + invalid.error);
  EXPECT_TRUE(seen[1].rfind("connect 127.0.0.1:" + std::to_string(peer.port) + " (", 0) == 0) << seen[1];
  EXPECT_TRUE(engine.events("traffic-log").empty());

  expect_ok(engine.call("read_tags", {{"tags", {tag("a", 0)}}}));  // the first connection is still there
}

TEST(MasterTcp, BadTagsAreRefusedBeforeAnyRequestAndHugeOrWrappingReadsAreAnswered) {
  LibmodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));
  auto bad = engine.call("read_tags", {{"tags", {tag("a", 0, "uint8")}}});
  EXPECT_EQ(bad.status, Reply::Status::bad_invocation);
  EXPECT_NE(bad.error.find("uint8"), std::string::npos);

  json many = json::array();
  for (int i = 0; i < 10000; ++i) many.push_back(tag("t" + std::to_string(i), i % 500 * 2, i % 2 ? "float32" : "uint16"));
  auto big = engine.call("read_tags", {{"tags", many}});
  expect_ok(big);
  EXPECT_EQ(big.value.size(), 10000u);

  auto wrap = engine.call("read_tags", {{"tags", {tag("end", 65535, "float64"), tag("last", 65535)}}});
  expect_ok(wrap);
  EXPECT_EQ(wrap.value.size(), 2u);
  EXPECT_TRUE(wrap.value[0]["Float64"].is_null());
  EXPECT_EQ(engine.call("read_tags", {{"tags", json::array()}}).value, json::array());
}

// ---- RTU over pseudo-terminals ------------------------------------------------------------------

namespace {

// A serial device on the controlling end of a pseudo-terminal, answering read-holding requests of the
// master (which opens the terminal end) as `answer` decides.
class FakeRtuDevice {
 public:
  using Answer = std::function<std::optional<mt::Bytes>(int request_number, const mt::Bytes& request)>;

  explicit FakeRtuDevice(Answer answer) : answer_(std::move(answer)), thread_([this] { serve(); }) {}
  ~FakeRtuDevice() {
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return pty_.path; }
  int requests() const { return requests_; }

  static mt::Bytes registers(std::uint8_t unit, std::vector<std::uint16_t> values) {
    return mt::rtu(unit, mt::registers_pdu(3, values));
  }

 private:
  void serve() {
    mt::Bytes pending;
    while (!stop_) {
      pollfd p{pty_.master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t buf[256];
      auto n = ::read(pty_.master, buf, sizeof buf);
      if (n <= 0) continue;
      pending.insert(pending.end(), buf, buf + n);
      while (pending.size() >= 8) {  // every request here is a fixed 8-byte frame
        mt::Bytes request(pending.begin(), pending.begin() + 8);
        pending.erase(pending.begin(), pending.begin() + 8);
        if (auto reply = answer_(requests_++, request)) mt::write_fd(pty_.master, *reply);
      }
    }
  }

  mt::Pty pty_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

json rtu_args(const std::string& path, int timeout_ms) {
  return {{"serialConfig", {{"port_name", path}, {"baud_rate", 115200}}}, {"unitId", 1}, {"timeoutMs", timeout_ms}};
}

}  // namespace

TEST(MasterRtu, ReadsALibmodbusSlaveAcrossASocatPair) {
  auto dir = std::filesystem::temp_directory_path() / ("brimlet-socat-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto a = (dir / "a").string(), b = (dir / "b").string();
  mt::Subprocess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
    std::this_thread::sleep_for(10ms);
  mt::Subprocess slave({BRIMLET_LIBMODBUS_PEER, "rtu-server", a});
  ASSERT_EQ(slave.read_line(), "ready");

  EngineHarness engine;
  expect_ok(engine.call("connect_rtu", rtu_args(b, 1000)));
  auto reply = engine.call("read_tags", {{"tags", {tag("a", 5), tag("b", 6, "int32")}}});
  expect_ok(reply);
  EXPECT_EQ(numbers(reply), (std::vector<double>{1005, (1006 << 16) + 1007}));
  expect_ok(engine.call("write_tag", {{"tag", tag("w", 7)}, {"value", 4321}}));
  EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("w", 7)}}})), std::vector<double>{4321});
  EXPECT_TRUE(engine.events("traffic-log").empty());  // serial connections carry no traffic log
  EXPECT_TRUE(engine.events("tcp-event").empty());
  std::filesystem::remove_all(dir);
}

TEST(MasterRtu, ALateAnswerIsNeverTakenForTheNextOneAndGarbageReadsNull) {
  FakeRtuDevice device([](int n, const mt::Bytes&) -> std::optional<mt::Bytes> {
    if (n == 0) {
      std::this_thread::sleep_for(400ms);  // after the master's 200 ms limit
      return FakeRtuDevice::registers(1, {111});
    }
    if (n == 2) return mt::Bytes{0x01, 0x03, 0x02, 0xFF};  // truncated, then silence
    if (n == 3) return mt::Bytes{0x55, 0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    return FakeRtuDevice::registers(1, {static_cast<std::uint16_t>(200 + n)});
  });
  EngineHarness engine;
  expect_ok(engine.call("connect_rtu", rtu_args(device.path(), 200)));
  auto read = [&] { return numbers(engine.call("read_tags", {{"tags", {tag("a", 0)}}}))[0]; };
  EXPECT_TRUE(std::isnan(read()));  // request 0 times out
  std::this_thread::sleep_for(300ms);  // its late answer arrives before the next request
  EXPECT_EQ(read(), 201);
  EXPECT_TRUE(std::isnan(read()));  // truncated
  EXPECT_TRUE(std::isnan(read()));  // garbage
  EXPECT_EQ(read(), 204);           // the same connection still works
}

TEST(MasterRtu, ACallWaitsForTheClientAndADisconnectDropsIt) {
  FakeRtuDevice silent([](int, const mt::Bytes&) { return std::nullopt; });
  EngineHarness engine;
  expect_ok(engine.call("connect_rtu", rtu_args(silent.path(), 500)));

  // A read while a write is on the line waits for it, then has its own turn.
  auto write = engine.start("write_tag", {{"tag", tag("Pump", 1)}, {"value", 5}});
  while (silent.requests() == 0) std::this_thread::sleep_for(1ms);
  auto during = engine.call("read_tags", {{"tags", {tag("a", 0)}}, {"detail", true}});
  EXPECT_EQ(write.get().error, "Timeout: Write timeout for tag 'Pump'");
  EXPECT_EQ(during.value["errors"][0], "Timeout: No answer within 500 ms");
  EXPECT_EQ(silent.requests(), 2);

  // A disconnect during a read returns at once; the read then drops the connection.
  auto read = engine.start("read_tags", {{"tags", {tag("a", 0)}}});
  while (silent.requests() == 2) std::this_thread::sleep_for(1ms);
  expect_ok(engine.call("disconnect"));
  EXPECT_EQ(read.wait_for(0s), std::future_status::timeout);  // the disconnect did not wait for the read
  EXPECT_EQ(read.get().error, "Disconnected");
  EXPECT_EQ(engine.call("read_tags", {{"tags", {tag("a", 0)}}}).error, "Not connected");
}

TEST(MasterRtu, OpeningAMissingPortRetriesFiveTimes) {
  EngineHarness engine;
  auto started = std::chrono::steady_clock::now();
  auto reply = engine.call("connect_rtu", rtu_args("/dev/brimlet-no-such-port", 100));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(reply.error.rfind("Connection failed: Serial open failed: ", 0), 0u) << reply.error;
  EXPECT_GE(took, 2000ms);  // four pauses of 500 ms
  EXPECT_LT(took, 6000ms);
}
