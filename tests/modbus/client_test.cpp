// The client against servers no one here wrote (libmodbus over TCP and over a pty pair), against our
// own server loops, and against peers that misbehave on purpose.

#include "modbus/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "modbus/server_rtu.hpp"
#include "modbus/server_tcp.hpp"
#include "modbus/transport_serial.hpp"
#include "modbus/transport_tcp.hpp"
#include "support.hpp"

namespace brimlet::modbus {
namespace {

using namespace test;
using boost::asio::ip::tcp;
using test::Bytes;

Client tcp_client(boost::asio::io_context& io, unsigned short port) {
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  return Client::tcp(make_tcp_stream(std::move(socket)), 1);
}

Client rtu_client(boost::asio::io_context& io, int fd, unsigned baud) {
  return Client::rtu(make_descriptor_stream(boost::asio::posix::stream_descriptor(io, ::dup(fd))), 1, baud);
}

unsigned short port_from(const std::string& line) {
  return static_cast<unsigned short>(std::stoi(line.substr(line.find(' ') + 1)));
}

void report_escape(std::exception_ptr e) {
  if (e) ADD_FAILURE() << "a server task failed";
}

enum class Server { libmodbus_tcp, libmodbus_rtu, own_tcp, own_rtu };

// One contract, every transport and server: the libmodbus peer and our own loops serve the same map.
class ClientContract : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Server::libmodbus_tcp:
        peer_.emplace(std::vector<std::string>{BRIMLET_LIBMODBUS_PEER, "tcp-server"});
        client_.emplace(tcp_client(io_, port_from(peer_->read_line())));
        break;
      case Server::libmodbus_rtu:
        pty_.emplace();
        peer_.emplace(std::vector<std::string>{BRIMLET_LIBMODBUS_PEER, "rtu-server", pty_->path});
        ASSERT_EQ(peer_->read_line(), "ready");
        client_.emplace(rtu_client(io_, pty_->master, 0));
        break;
      case Server::own_tcp: {
        server_.emplace();
        tcp::acceptor acceptor(server_->io, {boost::asio::ip::address_v4::loopback(), 0});
        auto port = acceptor.local_endpoint().port();
        boost::asio::co_spawn(server_->io, serve_tcp(std::move(acceptor), [this] { return map_.service(); }),
                              [](std::exception_ptr e, boost::system::error_code) { report_escape(e); });
        client_.emplace(tcp_client(io_, port));
        break;
      }
      case Server::own_rtu:
        pty_.emplace();
        server_.emplace();
        boost::asio::co_spawn(
            server_->io,
            serve_rtu(make_descriptor_stream(boost::asio::posix::stream_descriptor(server_->io, ::dup(pty_->master))),
                      map_.service(), 0),
            [](std::exception_ptr e, boost::system::error_code) { report_escape(e); });
        client_.emplace(rtu_client(io_, pty_->slave, 0));
        break;
    }
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return test::run(io_, std::move(task));
  }

  TestMap map_;
  std::optional<Pty> pty_;
  std::optional<Subprocess> peer_;
  std::optional<IoThread> server_;
  boost::asio::io_context io_{1};
  std::optional<Client> client_;
};

TEST_P(ClientContract, ReadsEveryArea) {
  auto holding = run(client_->read_holding_registers(0, 10));
  ASSERT_TRUE(holding.ok());
  EXPECT_EQ(holding.value(), (std::vector<std::uint16_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
  auto input = run(client_->read_input_registers(5, 3));
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input.value(), (std::vector<std::uint16_t>{2005, 2006, 2007}));
  auto coils = run(client_->read_coils(0, 10));
  ASSERT_TRUE(coils.ok());
  EXPECT_EQ(coils.value(), (std::vector<bool>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  auto discrete = run(client_->read_discrete_inputs(3, 4));
  ASSERT_TRUE(discrete.ok());
  EXPECT_EQ(discrete.value(), (std::vector<bool>{1, 0, 1, 0}));
  auto largest = run(client_->read_holding_registers(875, 125));
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest.value().back(), 1999);
}

TEST_P(ClientContract, WritesAreReadBack) {
  ASSERT_TRUE(run(client_->write_single_register(20, 0xBEEF)).ok());
  ASSERT_TRUE(run(client_->write_multiple_registers(30, {1, 2, 3})).ok());
  ASSERT_TRUE(run(client_->write_single_coil(1, true)).ok());
  ASSERT_TRUE(run(client_->write_multiple_coils(10, {false, true, true, false, true, true, true, true, true})).ok());
  EXPECT_EQ(run(client_->read_holding_registers(20, 1)).value(), (std::vector<std::uint16_t>{0xBEEF}));
  EXPECT_EQ(run(client_->read_holding_registers(30, 3)).value(), (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(run(client_->read_coils(0, 3)).value(), (std::vector<bool>{1, 1, 0}));
  EXPECT_EQ(run(client_->read_coils(10, 9)).value(), (std::vector<bool>{0, 1, 1, 0, 1, 1, 1, 1, 1}));
}

TEST_P(ClientContract, ExceptionsAreAnswersAndTheLineStaysUsable) {
  auto past_end = run(client_->read_holding_registers(999, 5));
  ASSERT_TRUE(past_end.is_exception());
  EXPECT_EQ(past_end.exception(), ExceptionCode::illegal_data_address);
  // What the protocol does not allow is never sent: the client refuses it with the limit.
  for (std::uint16_t quantity : {126, 300}) {
    auto too_many = run(client_->read_holding_registers(0, quantity));
    ASSERT_TRUE(too_many.is_error()) << quantity;
    EXPECT_NE(too_many.error().text.find("at most 125"), std::string::npos) << too_many.error().text;
  }
  EXPECT_TRUE(run(client_->read_holding_registers(0, 1)).ok());
}

const char* name_of(Server server) {
  const char* names[] = {"libmodbus_tcp", "libmodbus_rtu", "own_tcp", "own_rtu"};
  return names[static_cast<int>(server)];
}
void PrintTo(Server server, std::ostream* out) { *out << name_of(server); }
std::string server_name(const testing::TestParamInfo<Server>& info) { return name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(Servers, ClientContract,
                         testing::Values(Server::libmodbus_tcp, Server::libmodbus_rtu, Server::own_tcp,
                                         Server::own_rtu),
                         server_name);

TEST(ClientRtu, AnotherUnitTimesOutAndTheLineStaysUsable) {
  Pty pty;
  Subprocess peer({BRIMLET_LIBMODBUS_PEER, "rtu-server", pty.path});
  ASSERT_EQ(peer.read_line(), "ready");
  boost::asio::io_context io{1};
  auto client = rtu_client(io, pty.master, 0);
  client.set_timeout(150ms);
  client.set_unit(5);  // the peer is unit 1 and stays silent
  auto silent = run(io, client.read_holding_registers(0, 2));
  ASSERT_TRUE(silent.is_error());
  EXPECT_EQ(silent.error().kind, ErrorKind::timeout);
  client.set_unit(1);
  auto answered = run(io, client.read_holding_registers(0, 2));
  ASSERT_TRUE(answered.ok()) << (answered.is_error() ? answered.error().text : "exception");
  EXPECT_EQ(answered.value(), (std::vector<std::uint16_t>{1000, 1001}));
}

// A TCP peer that runs `script` on the first connection it accepts.
class ScriptedTcpPeer {
 public:
  explicit ScriptedTcpPeer(std::function<void(int)> script)
      : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    port = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, script = std::move(script)] {
      auto socket = acceptor_.accept();
      script(socket.native_handle());
    });
  }
  ~ScriptedTcpPeer() { thread_.join(); }
  unsigned short port;

 private:
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

constexpr std::size_t kReadRequestSize = 12;  // MBAP header + read PDU

std::uint16_t transaction_of(const Bytes& frame) { return static_cast<std::uint16_t>(frame.at(0) << 8 | frame.at(1)); }

// Only answers to requests that timed out are passed over (see LateAnswerIsNotTakenForTheNextOne).
TEST(ClientTcp, AnswerWithATransactionIdNeverSentIsAProtocolError) {
  ScriptedTcpPeer peer([](int fd) {
    auto request = recv_bytes(fd, kReadRequestSize);
    auto id = transaction_of(request);
    send_bytes(fd, mbap(static_cast<std::uint16_t>(id + 40), 1, registers_pdu(3, {0xDEAD})));
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  auto answer = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::protocol);
  EXPECT_NE(answer.error().text.find("transaction id"), std::string::npos) << answer.error().text;
}

TEST(ClientTcp, AnswerFromAnotherUnitIsAProtocolError) {
  ScriptedTcpPeer peer([](int fd) {
    auto request = recv_bytes(fd, kReadRequestSize);
    send_bytes(fd, mbap(transaction_of(request), 9, registers_pdu(3, {42})));
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  auto answer = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::protocol);
}

TEST(ClientTcp, LateAnswerIsNotTakenForTheNextOne) {
  ScriptedTcpPeer peer([](int fd) {
    auto first = recv_bytes(fd, kReadRequestSize);
    auto second = recv_bytes(fd, kReadRequestSize);  // sent after the first one timed out
    // The late answer arrives split, with gaps, just before the right one.
    auto late = mbap(transaction_of(first), 1, registers_pdu(3, {111}));
    send_bytes(fd, Bytes(late.begin(), late.begin() + 5));
    std::this_thread::sleep_for(3ms);
    send_bytes(fd, Bytes(late.begin() + 5, late.end()));
    for (auto byte : mbap(transaction_of(second), 1, registers_pdu(3, {222}))) {
      std::this_thread::sleep_for(1ms);
      send_bytes(fd, {byte});
    }
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  client.set_timeout(100ms);
  auto first = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(first.is_error());
  EXPECT_EQ(first.error().kind, ErrorKind::timeout);
  client.set_timeout(2s);
  EXPECT_EQ(run(io, client.read_holding_registers(0, 1)).value(), (std::vector<std::uint16_t>{222}));
}

TEST(ClientTcp, RequestAbandonedByARaceLeavesTheClientUsable) {
  ScriptedTcpPeer peer([](int fd) {
    auto abandoned = recv_bytes(fd, kReadRequestSize);
    auto next = recv_bytes(fd, kReadRequestSize);
    send_bytes(fd, mbap(transaction_of(abandoned), 1, registers_pdu(3, {111})));
    send_bytes(fd, mbap(transaction_of(next), 1, registers_pdu(3, {222})));
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  // What a bus scan does when it is stopped: the request loses a race and is cancelled.
  auto raced = [&]() -> boost::asio::awaitable<std::size_t> {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer stop(io, 30ms);
    auto winner = co_await (client.read_holding_registers(0, 1) || stop.async_wait(boost::asio::use_awaitable));
    co_return winner.index();
  };
  EXPECT_EQ(run(io, raced()), 1u);
  EXPECT_EQ(run(io, client.read_holding_registers(0, 1)).value(), (std::vector<std::uint16_t>{222}));
}

TEST(ClientTcp, MalformedHeaderEndsTheConnection) {
  ScriptedTcpPeer peer([](int fd) {
    auto request = recv_bytes(fd, kReadRequestSize);
    auto answer = mbap(transaction_of(request), 1, registers_pdu(3, {42}));
    answer[3] = 1;  // protocol id 1
    send_bytes(fd, answer);
    recv_bytes(fd, 1, 1s);
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  auto answer = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::protocol);
  auto next = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(next.is_error());
  EXPECT_EQ(next.error().kind, ErrorKind::transport);
}

TEST(ClientTcp, PeerClosingMidAnswerIsATransportError) {
  ScriptedTcpPeer peer([](int fd) {
    recv_bytes(fd, kReadRequestSize);
    send_bytes(fd, {0x00, 0x01, 0x00});
    ::shutdown(fd, SHUT_RDWR);
  });
  boost::asio::io_context io{1};
  auto client = tcp_client(io, peer.port);
  auto answer = run(io, client.read_holding_registers(0, 1));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::transport);
  EXPECT_EQ(answer.error().text, "Connection closed by peer");
}

// RTU peers run on the terminal end of a pty pair, the client on the other.
class ClientRtuMisbehaving : public testing::Test {
 protected:
  void start(std::function<void(int)> script) {
    thread_ = std::thread([this, script = std::move(script)] { script(pty_.slave); });
  }
  void TearDown() override {
    if (thread_.joinable()) thread_.join();
  }
  Pty pty_;
  std::thread thread_;
  boost::asio::io_context io_{1};
};

constexpr std::size_t kRtuRequestSize = 8;  // requests of functions 1-6

TEST_F(ClientRtuMisbehaving, NoiseIsSkipped) {
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);
    auto corrupt = rtu(1, registers_pdu(3, {9}));
    corrupt.back() ^= 0xFF;
    write_fd(fd, corrupt);
    write_fd(fd, rtu(1, registers_pdu(3, {42, 43})));
  });
  auto client = rtu_client(io_, pty_.master, 0);
  EXPECT_EQ(run(io_, client.read_holding_registers(0, 2)).value(), (std::vector<std::uint16_t>{42, 43}));
}

// One master on the line: a whole frame that is not the answer asked for is a fault, never a value.
TEST_F(ClientRtuMisbehaving, AnAnswerFromAnotherUnitIsAnError) {
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);
    write_fd(fd, rtu(2, registers_pdu(3, {7, 8})));
  });
  auto client = rtu_client(io_, pty_.master, 0);
  auto answer = run(io_, client.read_holding_registers(0, 2));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::protocol);
}

TEST_F(ClientRtuMisbehaving, AnAnswerToAnotherFunctionIsAnError) {
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);
    write_fd(fd, rtu(1, registers_pdu(4, {7, 8})));
  });
  auto client = rtu_client(io_, pty_.master, 0);
  auto answer = run(io_, client.read_holding_registers(0, 2));
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error().kind, ErrorKind::protocol);
  EXPECT_NE(answer.error().text.find("function 4"), std::string::npos) << answer.error().text;
}

// The late answer comes in before the next request: it is flushed with the rest of the line.
TEST_F(ClientRtuMisbehaving, LateAnswerIsFlushedBeforeTheNextRequest) {
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);  // a read, answered after the master gave up on it
    std::this_thread::sleep_for(150ms);
    write_fd(fd, rtu(1, registers_pdu(3, {111})));
    auto write = recv_bytes(fd, kRtuRequestSize);
    write_fd(fd, write);  // the echo of the write
  });
  auto client = rtu_client(io_, pty_.master, 0);
  client.set_timeout(100ms);
  auto read = run(io_, client.read_holding_registers(0, 1));
  ASSERT_TRUE(read.is_error());
  EXPECT_EQ(read.error().kind, ErrorKind::timeout);
  std::this_thread::sleep_for(100ms);
  client.set_timeout(2s);
  EXPECT_TRUE(run(io_, client.write_single_register(4, 5)).ok());
}

TEST_F(ClientRtuMisbehaving, InputBeforeTheRequestIsDropped) {
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);
    // Answered twice; the second copy is stale by the time the next request goes out.
    auto answer = rtu(1, registers_pdu(3, {1}));
    auto twice = answer;
    twice.insert(twice.end(), answer.begin(), answer.end());
    write_fd(fd, twice);
    recv_bytes(fd, kRtuRequestSize);
    write_fd(fd, rtu(1, registers_pdu(3, {2})));
  });
  auto client = rtu_client(io_, pty_.master, 0);
  EXPECT_EQ(run(io_, client.read_holding_registers(0, 1)).value(), (std::vector<std::uint16_t>{1}));
  // Let the duplicate arrive before the next request is sent.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(run(io_, client.read_holding_registers(0, 1)).value(), (std::vector<std::uint16_t>{2}));
}

TEST_F(ClientRtuMisbehaving, GapsWithinAFrameAreFineSilenceDropsAPartialOne) {
  // At 1200 baud 3.5 characters last 32 ms: gaps of 3 ms stay inside a frame, 100 ms end it.
  start([](int fd) {
    recv_bytes(fd, kRtuRequestSize);
    auto cut = rtu(1, registers_pdu(3, {5, 6}));
    write_fd(fd, Bytes(cut.begin(), cut.begin() + 4));
    std::this_thread::sleep_for(100ms);
    for (auto byte : rtu(1, registers_pdu(3, {42, 43}))) {
      write_fd(fd, {byte});
      std::this_thread::sleep_for(3ms);
    }
  });
  auto client = rtu_client(io_, pty_.master, 1200);
  EXPECT_EQ(run(io_, client.read_holding_registers(0, 2)).value(), (std::vector<std::uint16_t>{42, 43}));
}

TEST_F(ClientRtuMisbehaving, BroadcastWritesWaitForNoAnswer) {
  start([](int fd) {
    auto request = recv_bytes(fd, kRtuRequestSize);
    EXPECT_EQ(request, rtu(0, {6, 0, 4, 0, 5}));
  });
  auto client = rtu_client(io_, pty_.master, 0);
  client.set_unit(0);
  EXPECT_TRUE(run(io_, client.write_single_register(4, 5)).ok());
}

}  // namespace
}  // namespace brimlet::modbus
