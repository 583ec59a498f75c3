// The master against servers other code drives (pymodbus over TCP and RTU) and against a scripted
// device that answers wrongly on purpose: requests split at the protocol's limits and the connection's
// maximum, every answer checked against its request, the reason of each failed tag, a busy connection,
// connection time limits and addresses validated whole.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

// pymodbus with all four tables (tests/peers/pymodbus_tables.py): holding register i holds 5000 + i,
// input register i 6000 + i, coil i is on when i is even, discrete input i when i % 5 == 0; 3000 each.
const std::string kPymodbusServer = std::string(BRIMLET_SOURCE_DIR) + "/tests/peers/pymodbus_tables.py";

struct PymodbusTcp {
  mt::Subprocess process{{"/usr/bin/python3", kPymodbusServer, "tcp"}};
  int port = std::stoi(process.read_line().substr(5));
};

// pymodbus serving RTU on one end of a socat pair; the master opens `path`.
struct PymodbusRtu {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("brimlet-pymodbus-" + std::to_string(::getpid()));
  std::string slave_end = (dir / "a").string(), path = (dir / "b").string();
  std::optional<mt::Subprocess> socat, server;
  PymodbusRtu() {
    std::filesystem::create_directories(dir);
    socat.emplace(std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + slave_end, "pty,raw,echo=0,link=" + path});
    for (int i = 0; i < 500 && !(std::filesystem::exists(slave_end) && std::filesystem::exists(path)); ++i)
      std::this_thread::sleep_for(10ms);  // socat gives no readiness signal but the links
    server.emplace(std::vector<std::string>{"/usr/bin/python3", kPymodbusServer, "rtu", slave_end});
    EXPECT_EQ(server->read_line(), "ready");
  }
  ~PymodbusRtu() {
    server.reset();
    socat.reset();
    std::filesystem::remove_all(dir);
  }
};

json run_of(int count, const std::string& area, int start = 0, const std::string& type = "uint16") {
  json tags = json::array();
  for (int i = 0; i < count; ++i) tags.push_back(tag("t" + std::to_string(i), start + i, type, area));
  return tags;
}

// "address data" of the TX entries of function `fc` among the traffic entries from the `from`th on,
// once `count` of them have arrived (the forwarder delivers them after the command has returned).
std::vector<std::string> requests_of(EngineHarness& engine, int fc, std::size_t count, std::size_t from = 0) {
  std::vector<std::string> out;
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    out.clear();
    auto entries = engine.events("traffic-log");
    for (std::size_t i = from; i < entries.size(); ++i)
      if (entries[i]["direction"] == "TX" && entries[i]["function_code"] == fc)
        out.push_back(std::to_string(entries[i]["address"].get<int>()) + " " + entries[i]["data"].get<std::string>());
    if (out.size() >= count) break;
    std::this_thread::sleep_for(5ms);
  }
  return out;
}

// The checks both transports must pass against pymodbus, connected with max_registers 125.
void expect_conformance(EngineHarness& engine) {
  using V = std::vector<double>;
  using S = std::vector<std::string>;
  const auto from = engine.events("traffic-log").size();
  // 500 holding registers in one block: four requests, 500 values.
  auto holding = engine.call("read_tags", {{"tags", run_of(500, "holding")}});
  expect_ok(holding);
  auto v = numbers(holding);
  ASSERT_EQ(v.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(v[i], 5000 + i) << i;
  EXPECT_EQ(requests_of(engine, 3, 4, from), (S{"0 count=125", "125 count=125", "250 count=125", "375 count=125"}));

  auto input = numbers(engine.call("read_tags", {{"tags", run_of(130, "input", 10)}}));
  ASSERT_EQ(input.size(), 130u);
  EXPECT_EQ(input[0], 6010);
  EXPECT_EQ(input[129], 6139);
  EXPECT_EQ(requests_of(engine, 4, 2, from), (S{"10 count=125", "135 count=5"}));

  auto coils = numbers(engine.call("read_tags", {{"tags", run_of(2010, "coil")}}));
  ASSERT_EQ(coils.size(), 2010u);
  for (int i = 0; i < 2010; ++i) ASSERT_EQ(coils[i], i % 2 == 0 ? 1 : 0) << i;
  EXPECT_EQ(requests_of(engine, 1, 2, from), (S{"0 count=2000", "2000 count=10"}));
  EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", run_of(6, "discrete", 4)}})), (V{0, 1, 0, 0, 0, 0}));

  // Past the map: the exception is named beside the tags it cost; the other group reads.
  auto past = engine.call("read_tags", {{"tags", {tag("end", 2999, "float32"), tag("a", 7)}}, {"detail", true}});
  expect_ok(past);
  EXPECT_TRUE(past.value["values"][0]["Float64"].is_null());
  EXPECT_EQ(past.value["values"][1]["Float64"], 5007);
  EXPECT_EQ(past.value["errors"], json::parse(R"(["Exception: IllegalDataAddress", null])"));

  // Input registers and discrete inputs are refused before anything is sent.
  for (const char* area : {"input", "discrete"}) {
    auto refused = engine.call("write_tag", {{"tag", tag("r", 3, "uint16", area)}, {"value", 1}});
    EXPECT_EQ(refused.error, "Input registers and discrete inputs are read-only") << area;
  }
  expect_ok(engine.call("write_tag", {{"tag", tag("w", 20, "int32")}, {"value", -2}}));
  expect_ok(engine.call("write_tag", {{"tag", tag("c", 21, "uint16", "coil")}, {"value", 1}}));
  EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("w", 20, "int32"), tag("c", 21, "uint16", "coil")}}})),
            (V{-2, 1}));
  EXPECT_EQ(requests_of(engine, 16, 1, from).size(), 1u);
  EXPECT_TRUE(requests_of(engine, 6, 0, from).empty());  // the refused writes sent nothing
}

TEST(Conformance, PymodbusOverTcp) {
  PymodbusTcp peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));
  expect_conformance(engine);

  // A lower maximum for a device that takes less.
  EngineHarness small;
  auto config = tcp_config(peer.port);
  config["max_registers"] = 40;
  expect_ok(small.call("connect", {{"config", config}}));
  auto v = numbers(small.call("read_tags", {{"tags", run_of(100, "holding")}}));
  ASSERT_EQ(v.size(), 100u);
  EXPECT_EQ(v[99], 5099);
  EXPECT_EQ(requests_of(small, 3, 3), (std::vector<std::string>{"0 count=40", "40 count=40", "80 count=20"}));
}

TEST(Conformance, PymodbusOverRtuWithTrafficEventsAndWordOrder) {
  PymodbusRtu peer;
  json args = {{"serialConfig", {{"port_name", peer.path}, {"baud_rate", 115200}}},
               {"unitId", 1},
               {"timeoutMs", 1000},
               {"endianness", "swapped"},
               {"traffic", true}};
  {
    EngineHarness engine;
    expect_ok(engine.call("connect_rtu", args));
    auto events = engine.wait_events("tcp-event", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event_type"], "connect");
    EXPECT_EQ(events[0]["detail"], "serial " + peer.path + " 115200 none");

    // Word order: float32 1.0 goes out as 803F 0000 and reads back as 1.0.
    expect_ok(engine.call("write_tag", {{"tag", tag("f", 2030, "float32")}, {"value", 1.0}}));
    EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("w0", 2030), tag("w1", 2031)}}})),
              (std::vector<double>{0x803F, 0}));
    EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("f", 2030, "float32")}}})), std::vector<double>{1.0});
    EXPECT_EQ(requests_of(engine, 16, 1), std::vector<std::string>{R"(2030 ["0x803F", "0x0000"])"});
    // Both reads' entries must have arrived before the checks below count entries from here on.
    EXPECT_EQ(requests_of(engine, 3, 2), (std::vector<std::string>{"2030 count=2", "2030 count=2"}));
    expect_conformance(engine);
  }

  // Without "traffic" a serial connection stays silent.
  EngineHarness quiet;
  args.erase("traffic");
  expect_ok(quiet.call("connect_rtu", args));
  expect_ok(quiet.call("read_tags", {{"tags", {tag("a", 0)}}}));
  EXPECT_TRUE(quiet.events("traffic-log").empty());
  EXPECT_TRUE(quiet.events("tcp-event").empty());
}

// ---- a device that answers wrongly on purpose ---------------------------------------------------

// A Modbus TCP device on a loopback port serving one connection at a time: each request (its MBAP
// transaction id and PDU) gets the bytes `answer` gives, sent after `delay`.
class ScriptedDevice {
 public:
  struct Reply {
    mt::Bytes bytes;
    std::chrono::milliseconds delay{0};
  };
  using Answer = std::function<Reply(int request_number, std::uint16_t transaction, const mt::Bytes& pdu)>;

  explicit ScriptedDevice(Answer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedDevice() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (int fd = connection_.exchange(-1); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      connection_ = fd;
      for (;;) {
        auto header = mt::recv_bytes(fd, 7, 10s);
        if (header.size() < 7) break;
        auto pdu = mt::recv_bytes(fd, ((header[4] << 8) | header[5]) - 1u);
        auto reply = answer_(requests_++, static_cast<std::uint16_t>(header[0] << 8 | header[1]), pdu);
        std::this_thread::sleep_for(reply.delay);
        if (!reply.bytes.empty()) mt::send_bytes(fd, reply.bytes);
      }
      if (connection_.exchange(-1) >= 0) ::close(fd);
    }
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connection_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// The right answer to a read of holding registers (value 100 + address) or an echo of a write.
mt::Bytes right_pdu(const mt::Bytes& pdu) {
  if (pdu[0] != 3) return pdu;  // writes of one register echo the request
  const int address = pdu[1] << 8 | pdu[2], count = pdu[3] << 8 | pdu[4];
  std::vector<std::uint16_t> words;
  for (int i = 0; i < count; ++i) words.push_back(static_cast<std::uint16_t>(100 + address + i));
  return mt::registers_pdu(3, words);
}

TEST(Conformance, EveryAnswerIsCheckedAgainstItsRequestAndTheConnectionGoesOn) {
  struct Case {
    const char* what;
    std::function<mt::Bytes(std::uint16_t transaction, const mt::Bytes& pdu)> wrong;
    std::string reason;  // of the tags of the read, or of the write's failure
    bool write = false;
  };
  const Case cases[] = {
      {"short answer", [](auto t, auto&) { return mt::mbap(t, 1, mt::registers_pdu(3, {100})); },
       "Protocol error: Answer has 1 register, asked for 2"},
      {"long answer", [](auto t, auto&) { return mt::mbap(t, 1, mt::registers_pdu(3, {100, 101, 102})); },
       "Protocol error: Answer has 3 registers, asked for 2"},
      {"another function", [](auto t, auto&) { return mt::mbap(t, 1, mt::registers_pdu(4, {100, 101})); },
       "Protocol error: Answer is for function 4, sent function 3"},
      {"another unit", [](auto t, auto& pdu) { return mt::mbap(t, 9, right_pdu(pdu)); },
       "Protocol error: Answer from unit 9 to a request for unit 1"},
      {"another transaction", [](auto t, auto& pdu) { return mt::mbap(t + 40, 1, right_pdu(pdu)); },
       "Protocol error: Answer has transaction id 41, sent 1"},
      {"an exception", [](auto t, auto&) { return mt::mbap(t, 1, {0x83, 0x06}); }, "Exception: ServerDeviceBusy"},
      {"wrong value echoed", [](auto t, auto&) { return mt::mbap(t, 1, {6, 0, 2, 0, 8}); },
       "Write failed: Answer echoes value 0x0008, sent 0x0007", true},
      {"wrong address echoed", [](auto t, auto&) { return mt::mbap(t, 1, {6, 0, 3, 0, 7}); },
       "Write failed: Answer echoes address 3, sent 2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevice device([&](int n, std::uint16_t t, const mt::Bytes& pdu) -> ScriptedDevice::Reply {
      if (n == 0) return {c.wrong(t, pdu)};
      return {mt::mbap(t, 1, right_pdu(pdu))};
    });
    EngineHarness engine;
    expect_ok(engine.call("connect", {{"config", tcp_config(device.port())}}));
    if (c.write) {
      EXPECT_EQ(engine.call("write_tag", {{"tag", tag("w", 2)}, {"value", 7}}).error, c.reason);
    } else {
      auto read = engine.call("read_tags", {{"tags", {tag("a", 0), tag("b", 1)}}, {"detail", true}});
      expect_ok(read);
      EXPECT_EQ(read.value["values"], json::parse(R"([{"Float64": null}, {"Float64": null}])"));
      EXPECT_EQ(read.value["errors"], json({c.reason, c.reason}));
      auto log = wait_traffic(engine, 2);
      EXPECT_EQ(log[1], "RX 3 0 " + c.reason + " 0");
    }
    // The same connection reads right answers afterwards.
    EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("a", 0), tag("b", 1)}}})),
              (std::vector<double>{100, 101}));
  }
}

TEST(Conformance, AStaleHalfFrameIsDiscardedAndRetriesAndDelaysAreHonoured) {
  ScriptedDevice device([](int n, std::uint16_t t, const mt::Bytes& pdu) -> ScriptedDevice::Reply {
    auto whole = mt::mbap(t, 1, right_pdu(pdu));
    if (n == 0) return {mt::Bytes(whole.begin(), whole.begin() + 5)};  // half an answer, then silence
    if (n == 1) return {{}};                                             // its retry: silence
    return {whole};
  });
  EngineHarness engine;
  auto config = tcp_config(device.port());
  config["timeout_ms"] = 200;
  config["retries"] = 1;
  config["request_delay_ms"] = 150;
  expect_ok(engine.call("connect", {{"config", config}}));
  auto first = engine.call("read_tags", {{"tags", {tag("a", 0)}}, {"detail", true}});
  EXPECT_EQ(first.value["errors"][0], "Timeout: No answer within 200 ms");  // and so did its retry
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("a", 0)}}})), std::vector<double>{100});
  // The pause before the request: its quiet time counts from the end of the last exchange, which came
  // a moment before the first call returned, so the call itself may take a little less than 150 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 130ms);
  EXPECT_EQ(device.requests(), 3);
  auto log = wait_traffic(engine, 6);
  EXPECT_EQ(log[0], "TX 3 0 count=1 1");
  EXPECT_EQ(log[2], "TX 3 0 count=1 (retry 1) 1");
}

TEST(Conformance, ASecondCallWaitsForABusyConnectionAndAThirdIsRefused) {
  ScriptedDevice device([](int, std::uint16_t t, const mt::Bytes& pdu) -> ScriptedDevice::Reply {
    return {mt::mbap(t, 1, right_pdu(pdu)), 400ms};
  });
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(device.port())}}));
  const json args = {{"tags", {tag("a", 0)}}};
  auto first = engine.start("read_tags", args);
  while (device.requests() == 0) std::this_thread::sleep_for(1ms);
  auto second = engine.start("write_tag", {{"tag", tag("w", 2)}, {"value", 7}});
  std::this_thread::sleep_for(100ms);  // the write is waiting now
  EXPECT_EQ(engine.call("read_tags", args).error, "Busy: a request is still running");
  EXPECT_EQ(numbers(first.get()), std::vector<double>{100});
  expect_ok(second.get());
  EXPECT_EQ(device.requests(), 2);

  // A stop with no scan running changes nothing.
  expect_ok(engine.call("stop_scan_bus"));
  EXPECT_EQ(numbers(engine.call("read_tags", args)), std::vector<double>{100});
}

TEST(Conformance, ConnectEndsWithinItsTimeLimitAndADisconnectCancelsIt) {
  // A listener whose accept queue is full: further connection attempts are never answered.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ::listen(listener, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);
  const int port = ntohs(addr.sin_port);

  EngineHarness engine;
  auto config = tcp_config(port);
  config["timeout_ms"] = 300;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.call("connect", {{"config", config}}).error, "Timeout: No connection within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  auto events = engine.wait_events("tcp-event", 2);
  EXPECT_EQ(events[1]["event_type"], "timeout");

  config["timeout_ms"] = 20000;
  auto connecting = engine.start("connect", {{"config", config}});
  std::this_thread::sleep_for(100ms);
  started = std::chrono::steady_clock::now();
  expect_ok(engine.call("disconnect"));
  EXPECT_EQ(connecting.get().error, "Connection failed: Cancelled by disconnect");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(Conformance, AddressesAreValidatedWholeAndIpv6WorksWithAndWithoutBrackets) {
  EngineHarness engine;
  const std::string nul_ip("127.0.0.1\0evil", 14);
  auto nul = tcp_config(502);
  nul["ip"] = nul_ip;
  EXPECT_EQ(engine.call("connect", {{"config", nul}}).error,
            "Invalid config: Invalid address '" + nul_ip + ":502': contains a NUL character");
  auto trailing = tcp_config(502);
  trailing["ip"] = "127.0.0.1 evil";
  EXPECT_EQ(engine.call("connect", {{"config", trailing}}).error,
            "Invalid config: Invalid address '127.0.0.1 evil:502': not an IP address");
  EXPECT_EQ(engine.call("scan_network", {{"subnet", ".."}, {"port", 502}}).error,
            "Invalid subnet, expected e.g. 192.168.1");
  const std::string nul_bind("::1\0x", 5);
  EXPECT_EQ(engine.call("slave_start", {{"config", {{"bind_addr", nul_bind}, {"port", 0}}}}).error,
            "Invalid bind address '" + nul_bind + "': contains a NUL character");

  for (const char* bind : {"::1", "[::1]"}) {
    SCOPED_TRACE(bind);
    // The slave on an IPv6 loopback port found by binding one first.
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &l);
    const int port = ntohs(a.sin6_port);
    ::close(probe);
    expect_ok(engine.call("slave_start", {{"config", {{"bind_addr", bind}, {"port", port}, {"register_count", 10}}}}));
    expect_ok(engine.call("slave_write_register", {{"address", 3}, {"value", 77}}));
    for (const char* host : {"::1", "[::1]"}) {
      auto config = tcp_config(port);
      config["ip"] = host;
      expect_ok(engine.call("connect", {{"config", config}}));
      EXPECT_EQ(numbers(engine.call("read_tags", {{"tags", {tag("a", 3)}}})), std::vector<double>{77}) << host;
    }
    expect_ok(engine.call("disconnect"));
    expect_ok(engine.call("slave_stop"));
  }
  for (const auto& e : engine.events("tcp-event"))
    if (e["event_type"] == "connect") {
      EXPECT_TRUE(e["detail"].get<std::string>().starts_with("[::1]:")) << e;
    }
}

}  // namespace
