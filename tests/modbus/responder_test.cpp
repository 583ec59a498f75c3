// The server loops through a Responder: a service per unit identifier (a gateway), and a hook that plans
// every answer before it is written, seen by raw peers on TCP and on a pseudo-terminal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "modbus/server_rtu.hpp"
#include "modbus/server_tcp.hpp"
#include "modbus/transport_serial.hpp"
#include "support.hpp"

namespace brimlet::modbus {
namespace {

using namespace test;
using boost::asio::ip::tcp;
using Action = ReplyPlan::Action;
using test::Bytes;

// Units 1 and 2 answer with their own number in every register; the plan for an answer is chosen by
// the address the request reads.
Responder gateway() {
  auto units = std::make_shared<std::vector<Service>>();
  for (std::uint16_t unit : {1, 2}) {
    units->push_back([unit](const Request& r) -> ServiceReply {
      const auto& read = std::get<ReadRegisters>(r);
      return Response(ReadRegistersResponse{read.function, Words(read.quantity, unit)});
    });
  }
  auto plan = [](std::uint8_t, std::span<const std::uint8_t> request, std::span<std::uint8_t> frame) {
    ReplyPlan p;
    switch (request[2]) {  // the low byte of the address read
      case 1:
        p.action = Action::drop;
        break;
      case 2:
        p.action = Action::close;
        break;
      case 3:
        p.delay = std::chrono::milliseconds(100);
        break;
      case 4:
        frame.back() ^= 0xFF;
        break;
      case 5:
        p.split_at = 3, p.split_pause = std::chrono::milliseconds(200);
        break;
    }
    return p;
  };
  return {[units](std::uint8_t unit) -> Service* { return unit == 1 || unit == 2 ? &(*units)[unit - 1u] : nullptr; },
          plan};
}

TEST(ResponderTcp, UnitsGetTheirOwnServiceAndPlansAreCarriedOutInOrder) {
  IoThread server;
  tcp::acceptor acceptor(server.io, {boost::asio::ip::address_v4::loopback(), 0});
  auto port = acceptor.local_endpoint().port();
  boost::asio::co_spawn(server.io, serve_tcp(std::move(acceptor), ResponderFactory(gateway)),
                        [](std::exception_ptr e, boost::system::error_code) {
                          if (e) ADD_FAILURE() << "serve_tcp threw";
                        });

  int fd = connect_loopback(port);
  send_bytes(fd, mbap(1, 2, read_request_pdu(3, 0, 1)));
  EXPECT_EQ(recv_bytes(fd, 11), mbap(1, 2, registers_pdu(3, {2})));
  send_bytes(fd, mbap(2, 7, read_request_pdu(3, 0, 1)));
  EXPECT_EQ(recv_bytes(fd, 9), mbap(2, 7, {0x83, 0x0B}));  // no unit 7: gateway target failed to respond

  // Pipelined: a dropped answer, a late one, then one planned to go at once, which waits its turn.
  Bytes batch = mbap(3, 1, read_request_pdu(3, 1, 1));
  for (auto part : {mbap(4, 1, read_request_pdu(3, 3, 1)), mbap(5, 1, read_request_pdu(3, 0, 1))})
    batch.insert(batch.end(), part.begin(), part.end());
  send_bytes(fd, batch);
  auto answers = recv_bytes(fd, 22);
  Bytes expected = mbap(4, 1, registers_pdu(3, {1}));
  auto fifth = mbap(5, 1, registers_pdu(3, {1}));
  expected.insert(expected.end(), fifth.begin(), fifth.end());
  EXPECT_EQ(answers, expected);

  // A split answer arrives in two parts; a closing plan closes without an answer.
  send_bytes(fd, mbap(6, 1, read_request_pdu(3, 5, 1)));
  EXPECT_EQ(recv_bytes(fd, 11, std::chrono::milliseconds(100)).size(), 3u);
  EXPECT_EQ(recv_bytes(fd, 8).size(), 8u);
  send_bytes(fd, mbap(7, 1, read_request_pdu(3, 2, 1)));
  EXPECT_TRUE(closed_without_answer(fd));
  ::close(fd);
}

TEST(ResponderRtu, AbsentUnitsAreSilentAndAnswersMayBeChanged) {
  IoThread server;
  Pty pty;
  auto stream = make_descriptor_stream(boost::asio::posix::stream_descriptor(server.io, ::dup(pty.master)));
  boost::asio::co_spawn(server.io, serve_rtu(std::move(stream), gateway(), 0),
                        [](std::exception_ptr e, boost::system::error_code) {
                          if (e) ADD_FAILURE() << "serve_rtu threw";
                        });

  write_fd(pty.slave, rtu(7, read_request_pdu(3, 0, 1)));
  EXPECT_TRUE(recv_bytes(pty.slave, 1, std::chrono::milliseconds(100)).empty());
  write_fd(pty.slave, rtu(2, read_request_pdu(3, 4, 1)));
  auto answer = rtu(2, registers_pdu(3, {2}));
  answer.back() ^= 0xFF;
  EXPECT_EQ(recv_bytes(pty.slave, answer.size()), answer);
  // Closing a serial line drops the answer; the line goes on.
  write_fd(pty.slave, rtu(1, read_request_pdu(3, 2, 1)));
  EXPECT_TRUE(recv_bytes(pty.slave, 1, std::chrono::milliseconds(100)).empty());
  write_fd(pty.slave, rtu(1, read_request_pdu(3, 0, 1)));
  answer = rtu(1, registers_pdu(3, {1}));
  EXPECT_EQ(recv_bytes(pty.slave, answer.size()), answer);
}

}  // namespace
}  // namespace brimlet::modbus
