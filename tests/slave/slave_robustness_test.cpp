// Hostile peers against the engine's slave while a well-behaved libmodbus master polls it: each gets the
// reaction the Modbus application protocol and the TCP implementation guide prescribe, and the poller
// loses nothing. The protocol layer's own tests prove the same cases on a bare server loop; these prove
// the engine's wiring keeps them (one service per connection, one store, the log).

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "tests/slave/slave_fixture.hpp"

namespace brimlet::slave_test {
namespace {

using mt::mbap;
using mt::read_request_pdu;
using mt::registers_pdu;

const std::vector<std::uint16_t> kPolled = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
const std::string kPollLine = "Read holding regs 0..10 (10 words)";

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SlaveTcpUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = start_tcp_slave(engine_, 100);
    for (std::size_t i = 0; i < kPolled.size(); ++i)
      expect_ok(engine_.call("slave_write_register", {{"address", i}, {"value", kPolled[i]}}));
    poller_.emplace("tcp:" + std::to_string(port_), kPolled);
    ASSERT_TRUE(poller_->advance());
  }

  void TearDown() override {
    EXPECT_TRUE(poller_->advance()) << "the poller stalled";
    EXPECT_EQ(poller_->stop(), 0u) << "reads lost";
  }

  // The slave-log lines other than the poller's.
  std::vector<std::string> other_lines() {
    auto all = log_messages(engine_);
    all.erase(std::remove(all.begin(), all.end(), kPollLine), all.end());
    return all;
  }

  EngineHarness engine_;
  unsigned short port_ = 0;
  std::optional<Poller> poller_;
};

TEST_F(SlaveTcpUnderAttack, BrokenHeadersCloseTheConnectionWithoutAnAnswer) {
  // A protocol identifier other than 0, or a length outside 2..254 (guide 3.1.3): the stream cannot be
  // framed any more.
  const Bytes cases[] = {
      {0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01},  // protocol id 1
      {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01},  // protocol id 0xFFFF
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x00},                                      // length 0
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01},                                // length 1
      {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x03},                          // length 255
      {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF},                                      // length 65535
  };
  for (const auto& bytes : cases) {
    int fd = mt::connect_loopback(port_);
    mt::send_bytes(fd, bytes);
    EXPECT_TRUE(mt::closed_without_answer(fd)) << ::testing::PrintToString(bytes);
    ::close(fd);
  }
  EXPECT_TRUE(poller_->advance());
  EXPECT_TRUE(other_lines().empty());
}

TEST_F(SlaveTcpUnderAttack, BadRequestsGetTheExceptionTheProtocolPrescribes) {
  struct Case {
    const char* what;
    Bytes request, answer;
  };
  const Case cases[] = {
      {"read quantity 0", read_request_pdu(3, 20, 0), {0x83, 3}},
      {"read quantity 126", read_request_pdu(3, 20, 126), {0x83, 3}},
      {"quantity before address", read_request_pdu(3, 65535, 126), {0x83, 3}},
      {"read past 65535", read_request_pdu(3, 65530, 10), {0x83, 2}},
      {"read with a byte too many", {3, 0, 20, 0, 1, 0}, {0x83, 3}},
      {"write single cut short", {6, 0, 20, 0}, {0x86, 3}},
      {"byte count 3 for 2 registers", {16, 0, 20, 0, 2, 3, 1, 2, 3}, {0x90, 3}},
      {"byte count 4, 2 bytes sent", {16, 0, 20, 0, 2, 4, 1, 2}, {0x90, 3}},
      {"124 registers at 65535", {16, 0xFF, 0xFF, 0, 124, 248, 1, 2, 3, 4}, {0x90, 3}},
      {"2 registers at 65535", {16, 0xFF, 0xFF, 0, 2, 4, 1, 2, 3, 4}, {0x90, 2}},
  };
  int fd = mt::connect_loopback(port_);
  std::uint16_t transaction = 0x7000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mt::send_bytes(fd, mbap(++transaction, 9, c.request));
    auto expected = mbap(transaction, 9, c.answer);
    EXPECT_EQ(mt::recv_bytes(fd, expected.size()), expected);
  }
  // 123 registers is a valid request; the store has 100, so the service refuses it whole and logs that.
  Bytes write_123{16, 0, 0, 0, 123, 246};
  write_123.resize(6 + 246, 0xEE);
  mt::send_bytes(fd, mbap(++transaction, 9, write_123));
  EXPECT_EQ(mt::recv_bytes(fd, 9), mbap(transaction, 9, {0x90, 2}));
  ::close(fd);

  EXPECT_TRUE(wait_for_message(engine_, "Write rejected: 0..123 out of range (max 100)"));
  EXPECT_EQ(other_lines(), (std::vector<std::string>{"Write rejected: 0..123 out of range (max 100)"}));
  auto store = engine_.call("slave_read_registers", {{"start", 0}, {"count", 100}}).value;
  auto expected = std::vector<std::uint16_t>(kPolled);
  expected.resize(100, 0);
  EXPECT_EQ(store, json(expected));
}

TEST_F(SlaveTcpUnderAttack, ReadsPastTheEndAreRefusedWholeWithIllegalDataAddress) {
  // A short answer would pass for the registers asked for: masters read garbage or fail on its length.
  struct Case {
    std::uint16_t address, quantity;
    const char* line;  // what the slave log says was refused
  };
  const Case cases[] = {
      {99, 2, "Read rejected: 99..101 out of range (max 100)"},
      {100, 1, "Read rejected: 100..101 out of range (max 100)"},
      {0, 101, "Read rejected: 0..101 out of range (max 100)"},
      {65530, 6, "Read rejected: 65530..65536 out of range (max 100)"},
  };
  int fd = mt::connect_loopback(port_);
  std::uint16_t transaction = 0x7100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    mt::send_bytes(fd, mbap(++transaction, 1, read_request_pdu(3, c.address, c.quantity)));
    EXPECT_EQ(mt::recv_bytes(fd, 9), mbap(transaction, 1, {0x83, 2}));
  }
  // The last registers of the store are still served.
  mt::send_bytes(fd, mbap(++transaction, 1, read_request_pdu(3, 98, 2)));
  EXPECT_EQ(mt::recv_bytes(fd, 13), mbap(transaction, 1, registers_pdu(3, {0, 0})));
  ::close(fd);

  ASSERT_TRUE(wait_for_message(engine_, "Read holding regs 98..100 (2 words)"));
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.line);
  expected.push_back("Read holding regs 98..100 (2 words)");
  EXPECT_EQ(other_lines(), expected);
}

TEST_F(SlaveTcpUnderAttack, LyingLengthsFrameTheRequestByTheirLength) {
  // Too short: the PDU it delimits is cut short, answered with exception 3 on the same transaction.
  int fd = mt::connect_loopback(port_);
  auto request = mbap(0x0101, 1, read_request_pdu(3, 0, 1));
  request[5] = 4;  // says 3 PDU bytes of 5
  mt::send_bytes(fd, request);
  EXPECT_EQ(mt::recv_bytes(fd, 9), mbap(0x0101, 1, {0x83, 3}));
  ::close(fd);

  // Too long: the slave waits for the bytes it was promised, then refuses the overlong read.
  fd = mt::connect_loopback(port_);
  request = mbap(0x0202, 1, read_request_pdu(3, 0, 1));
  request[5] = 10;
  mt::send_bytes(fd, request);
  EXPECT_TRUE(mt::recv_bytes(fd, 1, 200ms).empty());
  EXPECT_TRUE(poller_->advance());
  mt::send_bytes(fd, {0, 0, 0, 0});
  EXPECT_EQ(mt::recv_bytes(fd, 9), mbap(0x0202, 1, {0x83, 3}));
  ::close(fd);
  EXPECT_TRUE(other_lines().empty());
}

TEST_F(SlaveTcpUnderAttack, StallsTruncationsAndResetsTouchOnlyTheirOwnConnection) {
  auto request = mbap(0x0303, 1, read_request_pdu(3, 5, 1));
  int stalled = mt::connect_loopback(port_);
  mt::send_bytes(stalled, Bytes(request.begin(), request.begin() + 8));

  // Cut short, then closed: nothing to answer, the connection ends.
  for (std::size_t cut : {3u, 7u, 9u}) {
    int fd = mt::connect_loopback(port_);
    mt::send_bytes(fd, Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(cut)));
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(mt::closed_without_answer(fd)) << cut;
    ::close(fd);
  }
  // Reset in the middle of a frame.
  int fd = mt::connect_loopback(port_);
  mt::send_bytes(fd, Bytes(request.begin(), request.begin() + 5));
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);

  EXPECT_TRUE(poller_->advance(100));
  // The stalled master was only slow: the rest of its frame is answered.
  mt::send_bytes(stalled, Bytes(request.begin() + 8, request.end()));
  EXPECT_EQ(mt::recv_bytes(stalled, 11), mbap(0x0303, 1, registers_pdu(3, {105})));
  ::close(stalled);
  EXPECT_TRUE(wait_for_message(engine_, "Read holding regs 5..6 (1 words)"));
  EXPECT_EQ(other_lines(), (std::vector<std::string>{"Read holding regs 5..6 (1 words)"}));
}

TEST_F(SlaveTcpUnderAttack, AThousandIdleConnectionsAndOneMore) {
  // Both ends of every connection live in this process; the engine's process raises its limit the same way.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < 2100) GTEST_SKIP() << "descriptor hard limit " << limit.rlim_max;
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(mt::connect_loopback(port_));
    ASSERT_GE(idle.back(), 0) << i;
  }
  EXPECT_TRUE(poller_->advance());
  for (int fd : {mt::connect_loopback(port_), idle.front(), idle.back()}) {
    mt::send_bytes(fd, mbap(1, 1, read_request_pdu(3, 9, 1)));
    EXPECT_EQ(mt::recv_bytes(fd, 11), mbap(1, 1, registers_pdu(3, {109})));
    if (fd != idle.front() && fd != idle.back()) ::close(fd);
  }
  for (int fd : idle) ::close(fd);
}

// The descriptor of the engine's end of the connection whose master end is `fd`.
int server_end_of(int fd) {
  sockaddr_in mine{}, peer{};
  socklen_t len = sizeof mine;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len);
  len = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  DIR* dir = ::opendir("/proc/self/fd");
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    int candidate = std::atoi(entry->d_name);
    sockaddr_in local{}, remote{};
    socklen_t a = sizeof local, b = sizeof remote;
    if (candidate <= 2 || ::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
        ::getpeername(candidate, reinterpret_cast<sockaddr*>(&remote), &b) != 0 || local.sin_family != AF_INET)
      continue;
    if (local.sin_port == peer.sin_port && remote.sin_port == mine.sin_port) found = candidate;
  }
  ::closedir(dir);
  return found;
}

TEST_F(SlaveTcpUnderAttack, AcceptedConnectionsProbeForMastersThatVanish) {
  int fd = mt::connect_loopback(port_);
  mt::send_bytes(fd, mbap(1, 1, read_request_pdu(3, 0, 1)));
  ASSERT_EQ(mt::recv_bytes(fd, 11).size(), 11u);
  int server = server_end_of(fd);
  ASSERT_GE(server, 0);
  auto option = [server](int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    ::getsockopt(server, level, name, &value, &len);
    return value;
  };
  // A vanished master is dropped after 20 s idle plus 4 unanswered probes 5 s apart; a live one answers
  // the probes from its kernel, however rarely it polls.
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 20);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
  ::close(fd);
}

// Noise on the virtual serial line: the slave drops what does not check out and answers the next good
// request (serial line guide 2.5.1.1: a frame with a bad CRC is discarded without an answer).
TEST(SlaveRtuUnderAttack, NoiseAndBadCrcsAreDroppedAndTheNextGoodRequestAnswered) {
  EngineHarness engine;
  auto started = engine.call("slave_start_rtu_virtual", {{"registerCount", 20}});
  expect_ok(started);
  const std::string path = started.value;
  expect_ok(engine.call("slave_write_register", {{"address", 4}, {"value", 0x1234}}));
  int fd = open_raw(path);
  ASSERT_GE(fd, 0);

  auto good = mt::rtu(17, read_request_pdu(3, 4, 1));
  auto answer = mt::rtu(17, registers_pdu(3, {0x1234}));
  auto bad_crc = mt::rtu(17, read_request_pdu(3, 0, 2));
  bad_crc.back() ^= 0x5A;
  std::mt19937 random(20240611);
  Bytes noise(200);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());

  struct Case {
    const char* what;
    Bytes before;
    bool silence;  // a gap of more than 3.5 characters before the good request
  };
  const Case cases[] = {
      {"a bad CRC right before", bad_crc, false},
      {"a bad CRC, then silence", bad_crc, true},
      {"random bytes right before", noise, false},
      {"random bytes, then silence", noise, true},
      {"a frame cut short, then silence", Bytes(good.begin(), good.begin() + 5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.silence) {
      mt::write_fd(fd, c.before);
      std::this_thread::sleep_for(20ms);  // the line's silence, not a synchronisation
      mt::write_fd(fd, good);
    } else {
      mt::write_fd(fd, cat(c.before, good));
    }
    // Noise could by chance hold a frame that checks out; only the good request's answer matters.
    Bytes received;
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::search(received.begin(), received.end(), answer.begin(), answer.end()) == received.end() &&
           std::chrono::steady_clock::now() < deadline) {
      auto more = mt::recv_bytes(fd, 1, 100ms);
      received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_NE(std::search(received.begin(), received.end(), answer.begin(), answer.end()), received.end());
  }
  ::close(fd);

  // A libmodbus master on the same line afterwards is served normally.
  Poller poller(path, {0, 0, 0, 0, 0x1234, 0, 0, 0, 0, 0});
  EXPECT_TRUE(poller.advance());
  EXPECT_EQ(poller.stop(), 0u);
}

}  // namespace
}  // namespace brimlet::slave_test
