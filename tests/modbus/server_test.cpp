// The server loops polled by libmodbus and mbpoll, and by raw peers that send what they should not.

#include <gtest/gtest.h>
#include <modbus.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <regex>

#include "modbus/server_rtu.hpp"
#include "modbus/server_tcp.hpp"
#include "modbus/transport_serial.hpp"
#include "support.hpp"
#include "tests/support/address_sanitizer.hpp"

namespace brimlet::modbus {
namespace {

using namespace test;
using boost::asio::ip::tcp;
using test::Bytes;

// Polls `done` for up to `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 2s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class TcpServer : public testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(server_.io, {boost::asio::ip::address_v4::loopback(), 0});
    port_ = acceptor.local_endpoint().port();
    auto report = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      reports_.push_back(line);
    };
    boost::asio::co_spawn(server_.io,
                          serve_tcp(
                              std::move(acceptor), [this] { return map_.service(); }, report),
                          boost::asio::bind_cancellation_slot(stop_.slot(), [this](std::exception_ptr e, auto ec) {
                            if (e) ADD_FAILURE() << "serve_tcp threw";
                            ended_ = ec;
                            stopped_ = true;
                          }));
  }

  void stop() {
    boost::asio::post(server_.io, [this] { stop_.emit(boost::asio::cancellation_type::terminal); });
  }

  bool reported(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& line : reports_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // One read of two holding registers at 0 on `fd`; true when the right answer came back.
  static bool poll_once(int fd, std::uint16_t id = 1) {
    send_bytes(fd, mbap(id, 1, read_request_pdu(3, 0, 2)));
    return recv_bytes(fd, 13, 2s) == mbap(id, 1, registers_pdu(3, {1000, 1001}));
  }

  // Everything the server's handlers touch outlives the thread that runs them.
  TestMap map_;
  boost::asio::cancellation_signal stop_;
  std::atomic<bool> stopped_{false};
  boost::system::error_code ended_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
  IoThread server_;
  unsigned short port_ = 0;
};

TEST_F(TcpServer, PolledByLibmodbus) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
  ASSERT_EQ(modbus_connect(ctx), 0);
  std::uint16_t words[10];
  ASSERT_EQ(modbus_read_registers(ctx, 0, 10, words), 10);
  EXPECT_EQ(words[9], 1009);
  modbus_set_slave(ctx, 7);  // every unit is answered
  ASSERT_EQ(modbus_write_register(ctx, 5, 77), 1);
  EXPECT_EQ(map_.holding(5), 77);
  std::uint16_t block[3] = {7, 8, 9};
  ASSERT_EQ(modbus_write_registers(ctx, 100, 3, block), 3);
  ASSERT_EQ(modbus_read_input_registers(ctx, 100, 3, words), 3);
  EXPECT_EQ(words[0], 2100);
  std::uint8_t bits[5] = {1, 1, 0, 0, 1};
  ASSERT_EQ(modbus_write_bits(ctx, 20, 5, bits), 5);
  ASSERT_EQ(modbus_write_bit(ctx, 22, 1), 1);
  ASSERT_EQ(modbus_read_bits(ctx, 20, 5, bits), 5);
  EXPECT_EQ(Bytes(bits, bits + 5), (Bytes{1, 1, 1, 0, 1}));
  // Report server id (17) reaches the service, which does not serve it.
  std::uint8_t id[64];
  EXPECT_EQ(modbus_report_slave_id(ctx, sizeof id, id), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  modbus_close(ctx);
  modbus_free(ctx);
}

TEST_F(TcpServer, PolledByMbpoll) {
  auto port = std::to_string(port_);
  Subprocess write(
      {"mbpoll", "-m", "tcp", "-p", port, "-a", "3", "-0", "-r", "7", "-1", "-o", "2", "127.0.0.1", "555"});
  write.read_all();
  EXPECT_EQ(write.wait(), 0);
  EXPECT_EQ(map_.holding(7), 555);
  Subprocess read(
      {"mbpoll", "-m", "tcp", "-p", port, "-a", "3", "-0", "-r", "6", "-c", "3", "-1", "-o", "2", "127.0.0.1"});
  auto output = read.read_all();
  EXPECT_EQ(read.wait(), 0) << output;
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\[6\]:\s+1006\s+\[7\]:\s+555\s+\[8\]:\s+1008)"))) << output;
}

TEST_F(TcpServer, PipelinedRequestsAreAnsweredInOrderWithTheirOwnHeaders) {
  int fd = connect_loopback(port_);
  auto batch = mbap(0xABCD, 7, read_request_pdu(3, 0, 2));
  for (const auto& frame : {mbap(2, 0, {6, 0, 9, 0x12, 0x34}),  // write single register 9
                            mbap(3, 255, read_request_pdu(3, 0, 126)), mbap(4, 1, {0x41, 1, 2})})
    batch.insert(batch.end(), frame.begin(), frame.end());
  send_bytes(fd, batch);
  Bytes expected = mbap(0xABCD, 7, registers_pdu(3, {1000, 1001}));
  for (const auto& frame : {mbap(2, 0, {6, 0, 9, 0x12, 0x34}), mbap(3, 255, {0x83, 0x03}), mbap(4, 1, {0xC1, 0x01})})
    expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(recv_bytes(fd, expected.size()), expected);
  EXPECT_EQ(map_.holding(9), 0x1234);
  ::close(fd);
}

// More than one read takes, in frames that straddle the reads: every one answered, in order.
TEST_F(TcpServer, APipelinedBatchLargerThanOneReadIsAnsweredWhole) {
  int fd = connect_loopback(port_);
  constexpr std::uint16_t kWrites = 40, kCount = 100;
  Bytes batch, expected;
  for (std::uint16_t w = 0; w < kWrites; ++w) {
    Bytes pdu{16, 0, 0, 0, kCount, 2 * kCount};
    for (std::uint16_t i = 0; i < kCount; ++i) pdu.insert(pdu.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(i)});
    auto frame = mbap(w, 1, pdu);
    batch.insert(batch.end(), frame.begin(), frame.end());
    auto answer = mbap(w, 1, {16, 0, 0, 0, kCount});
    expected.insert(expected.end(), answer.begin(), answer.end());
  }
  send_bytes(fd, batch);
  EXPECT_EQ(recv_bytes(fd, expected.size()), expected);
  EXPECT_EQ(map_.holding(0), (kWrites - 1) << 8);
  EXPECT_EQ(map_.holding(kCount - 1), (kWrites - 1) << 8 | (kCount - 1));
  ::close(fd);
}

// A stream that hands out `input` as the reader asks for it, takes at most `room` bytes of a write at
// once and the rest of it on the next turn of the loop, as a socket whose peer reads slowly does.
class SlowWriter final : public ByteStream {
 public:
  SlowWriter(boost::asio::io_context& io, Bytes input, std::size_t room)
      : io_(io), input_(std::move(input)), room_(room) {}

  executor_type get_executor() override { return io_.get_executor(); }
  void cancel() override {}
  void close() override {}
  bool is_open() const override { return true; }
  void discard_input() override {}

  Bytes written;

 protected:
  std::size_t write_available(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) override {
    auto n = std::min(bytes.size(), room_);
    written.insert(written.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == 0) ec = boost::asio::error::would_block;
    return n;
  }
  void start_read_some(std::span<std::uint8_t> buffer, Handler handler) override {
    auto n = std::min(buffer.size(), input_.size());
    std::copy_n(input_.begin(), n, buffer.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    boost::system::error_code ec = n == 0 ? boost::asio::error::eof : boost::system::error_code{};
    boost::asio::post(io_, [handler = std::move(handler), ec, n]() mutable { std::move(handler)(ec, n); });
  }
  void start_write_all(std::span<const std::uint8_t> bytes, Handler handler) override {
    show_before_write(bytes);
    written.insert(written.end(), bytes.begin(), bytes.end());
    boost::asio::post(io_, [handler = std::move(handler), n = bytes.size()]() mutable { std::move(handler)(boost::system::error_code{}, n); });
  }

 private:
  boost::asio::io_context& io_;
  Bytes input_;
  std::size_t room_;
};

// Answers that do not go at once are written later, from where they were: all of them, in order, each
// byte shown to the stream's observer exactly once. 52 kB of answers: several flushes, each in two parts.
TEST(MbapStream, AnswersThatDoNotGoAtOnceAreWrittenWholeInOrderAndObservedOnce) {
  TestMap map;
  std::vector<std::uint16_t> values(125);
  for (std::uint16_t i = 0; i < 125; ++i) values[i] = 1000 + i;
  Bytes input, expected;
  for (std::uint16_t id = 0; id < 200; ++id) {
    auto request = mbap(id, 1, read_request_pdu(3, 0, 125));
    input.insert(input.end(), request.begin(), request.end());
    auto answer = mbap(id, 1, registers_pdu(3, values));
    expected.insert(expected.end(), answer.begin(), answer.end());
  }
  boost::asio::io_context io;
  SlowWriter stream(io, input, 1000);
  Bytes observed;
  stream.observe([&](StreamFlow flow, std::span<const std::uint8_t> bytes) {
    if (flow == StreamFlow::sent) observed.insert(observed.end(), bytes.begin(), bytes.end());
  });
  Service service = map.service();
  EXPECT_EQ(run(io, serve_mbap_stream(stream, service)), boost::asio::error::eof);
  EXPECT_EQ(stream.written.size(), expected.size());
  EXPECT_TRUE(stream.written == expected);
  EXPECT_EQ(observed.size(), expected.size());
  EXPECT_TRUE(observed == expected);
}

TEST_F(TcpServer, BrokenHeadersCloseTheConnectionWithoutAnAnswer) {
  const Bytes cases[] = {
      {0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01},  // protocol id 1
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x00},                                      // length 0
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01},                                // length 1
      {0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x01, 0x03},                          // length 300
      {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF},                                      // length 65535
  };
  for (const auto& bytes : cases) {
    int fd = connect_loopback(port_);
    send_bytes(fd, bytes);
    EXPECT_TRUE(closed_without_answer(fd));
    ::close(fd);
  }
  int fd = connect_loopback(port_);
  EXPECT_TRUE(poll_once(fd));
  ::close(fd);
}

TEST_F(TcpServer, HalfAFrameStallsOnlyItsOwnConnection) {
  int stalled = connect_loopback(port_);
  auto request = mbap(1, 1, read_request_pdu(3, 0, 2));
  send_bytes(stalled, Bytes(request.begin(), request.begin() + 8));
  int other = connect_loopback(port_);
  EXPECT_TRUE(poll_once(other));
  send_bytes(stalled, Bytes(request.begin() + 8, request.end()));
  EXPECT_EQ(recv_bytes(stalled, 13), mbap(1, 1, registers_pdu(3, {1000, 1001})));
  ::close(stalled);
  ::close(other);
}

TEST_F(TcpServer, PeerResettingMidFrameIsReportedAndOthersGoOn) {
  int fd = connect_loopback(port_);
  send_bytes(fd, {0x00, 0x01, 0x00, 0x00, 0x00});
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  EXPECT_TRUE(eventually([&] { return reported("reset"); }));
  fd = connect_loopback(port_);
  EXPECT_TRUE(poll_once(fd));
  ::close(fd);
}

TEST_F(TcpServer, ThousandIdleConnectionsAndOneMore) {
  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(connect_loopback(port_));
    ASSERT_GE(idle.back(), 0);
  }
  int fd = connect_loopback(port_);
  EXPECT_TRUE(poll_once(fd));
  EXPECT_TRUE(poll_once(idle.front()));
  EXPECT_TRUE(poll_once(idle.back()));
  for (int i : idle) ::close(i);
  ::close(fd);
}

TEST_F(TcpServer, AcceptSurvivesDescriptorExhaustion) {
#ifdef BRIMLET_ADDRESS_SANITIZER
  // The sanitizer builds check object types with a pipe of their own, which cannot be had while this
  // process has no descriptors left: every check in the window would fail.
  GTEST_SKIP() << "needs descriptors the sanitizers take";
#endif
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // made while descriptors are still to be had
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit exhausted = saved;
  exhausted.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  bool noticed = eventually([&] { return reported("Accept failed"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(connected, 0);
  EXPECT_TRUE(noticed);
  EXPECT_TRUE(poll_once(fd));
  ::close(fd);
}

TEST_F(TcpServer, StoppingClosesTheListenerAndEveryConnection) {
  int polled = connect_loopback(port_);
  ASSERT_TRUE(poll_once(polled));
  int idle = connect_loopback(port_);
  stop();
  ASSERT_TRUE(eventually([&] { return stopped_.load(); }));
  EXPECT_EQ(ended_, boost::asio::error::operation_aborted);
  EXPECT_EQ(connect_loopback(port_), -1);
  EXPECT_TRUE(closed_without_answer(polled));
  EXPECT_TRUE(closed_without_answer(idle));
  ::close(polled);
  ::close(idle);
}

class RtuServer : public testing::Test {
 protected:
  void SetUp() override {
    auto stream = make_descriptor_stream(boost::asio::posix::stream_descriptor(server_.io, ::dup(pty_.master)));
    boost::asio::co_spawn(server_.io, serve_rtu(std::move(stream), map_.service(), 0),
                          [this](std::exception_ptr e, boost::system::error_code) {
                            if (e) ADD_FAILURE() << "serve_rtu threw";
                            ended_ = true;
                          });
  }

  TestMap map_;
  Pty pty_;
  std::atomic<bool> ended_{false};
  IoThread server_;
};

TEST_F(RtuServer, PolledByLibmodbus) {
  modbus_t* ctx = modbus_new_rtu(pty_.path.c_str(), 115200, 'N', 8, 1);
  ASSERT_EQ(modbus_connect(ctx), 0);
  modbus_set_slave(ctx, 42);  // every address is answered
  std::uint16_t words[10];
  ASSERT_EQ(modbus_read_registers(ctx, 0, 10, words), 10);
  EXPECT_EQ(words[9], 1009);
  ASSERT_EQ(modbus_write_register(ctx, 5, 77), 1);
  EXPECT_EQ(map_.holding(5), 77);
  std::uint8_t bits[4];
  ASSERT_EQ(modbus_read_input_bits(ctx, 0, 4, bits), 4);
  EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{0, 1, 0, 1}));
  std::uint8_t id[64];
  EXPECT_EQ(modbus_report_slave_id(ctx, sizeof id, id), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  modbus_close(ctx);
  modbus_free(ctx);
}

TEST_F(RtuServer, PolledByMbpoll) {
  Subprocess read({"mbpoll", "-m", "rtu", "-b", "115200", "-P", "none", "-a", "1", "-0", "-r", "2", "-c", "3", "-1",
                   "-o", "2", pty_.path});
  auto output = read.read_all();
  EXPECT_EQ(read.wait(), 0) << output;
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\[2\]:\s+1002\s+\[3\]:\s+1003\s+\[4\]:\s+1004)"))) << output;
}

TEST_F(RtuServer, BroadcastsAreServedSilentlyNoiseAndUnknownFunctionsHandled) {
  write_fd(pty_.slave, rtu(0, {6, 0, 3, 0, 99}));
  ASSERT_TRUE(eventually([&] { return map_.holding(3) == 99; }));
  EXPECT_TRUE(recv_bytes(pty_.slave, 1, 50ms).empty());
  // Noise, then a request: the noise is dropped.
  auto request = rtu(1, read_request_pdu(3, 0, 1));
  Bytes noisy{0x00, 0x07};
  noisy.insert(noisy.end(), request.begin(), request.end());
  write_fd(pty_.slave, noisy);
  auto answer = rtu(1, registers_pdu(3, {1000}));
  EXPECT_EQ(recv_bytes(pty_.slave, answer.size()), answer);
  // Function 0x41 has no known length: silence ends it, and the service refuses it.
  write_fd(pty_.slave, rtu(5, {0x41, 1, 2, 3}));
  answer = rtu(5, {0xC1, 0x01});
  EXPECT_EQ(recv_bytes(pty_.slave, answer.size()), answer);
  // Validation answers before the service: too many registers.
  write_fd(pty_.slave, rtu(5, read_request_pdu(3, 0, 126)));
  answer = rtu(5, {0x83, 0x03});
  EXPECT_EQ(recv_bytes(pty_.slave, answer.size()), answer);
}

TEST_F(RtuServer, EndsWhenTheLineGoes) {
  ::close(pty_.slave);
  pty_.slave = -1;
  EXPECT_TRUE(eventually([&] { return ended_.load(); }));
}

}  // namespace
}  // namespace brimlet::modbus
