#include "modbus/server_tcp.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "modbus/transport_tcp.hpp"

namespace brimlet::modbus {
namespace {

using boost::asio::ip::tcp;

// Long enough for a few descriptors to be released, short enough to go unnoticed by masters.
constexpr auto kAcceptPause = std::chrono::milliseconds(75);

// Keepalive timing: a vanished master is noticed after about 20 + 4 * 5 = 40 s of silence.
constexpr int kKeepIdleSeconds = 20;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepProbes = 4;

// Accept failures that say "not now" rather than "never": descriptor or buffer exhaustion, and a
// handshake the peer abandoned between SYN and accept.
bool accept_can_recover(const boost::system::error_code& ec) {
  namespace error = boost::asio::error;
  return ec == error::no_descriptors || ec == error::no_buffer_space || ec == error::no_memory ||
         ec == error::connection_aborted || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == boost::system::errc::protocol_error || ec == error::connection_reset;
}

void configure(tcp::socket& socket) {
  int fd = socket.native_handle();
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

boost::asio::awaitable<void> serve_connection(std::unique_ptr<ByteStream> stream, Responder responder,
                                              ErrorReport on_error, std::string peer) {
  auto ec = co_await serve_mbap_stream(*stream, responder);
  // shut_down: the responder closed the connection on purpose.
  if (ec != boost::asio::error::eof && ec != boost::asio::error::shut_down && on_error)
    on_error("Connection from " + peer + " ended: " + ec.message());
}

void start_connection(tcp::socket socket, const ResponderFactory& factory, const ErrorReport& on_error) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  auto peer = ec ? std::string("unknown peer") : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  Responder responder;
  try {
    responder = factory();
  } catch (...) {
    if (on_error) on_error("No service for the connection from " + peer + ": " + describe(std::current_exception()));
    return;
  }
  configure(socket);
  auto executor = socket.get_executor();
  boost::asio::co_spawn(executor,
                        serve_connection(make_tcp_stream(std::move(socket)), std::move(responder), on_error, peer),
                        [on_error, peer](std::exception_ptr e) {
                          if (e && on_error) on_error("Connection from " + peer + " failed: " + describe(e));
                        });
}

}  // namespace

boost::asio::awaitable<boost::system::error_code> serve_tcp(tcp::acceptor acceptor, ServiceFactory factory,
                                                            ErrorReport on_error) {
  ResponderFactory responders = [factory = std::move(factory)] { return single_service(factory()); };
  co_return co_await serve_tcp(std::move(acceptor), std::move(responders), std::move(on_error));
}

boost::asio::awaitable<boost::system::error_code> serve_tcp(tcp::acceptor acceptor, ResponderFactory factory,
                                                            ErrorReport on_error) {
  using boost::asio::as_tuple;
  using boost::asio::use_awaitable;
  boost::asio::steady_timer pause(acceptor.get_executor());
  bool paused_before = false;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(as_tuple(use_awaitable));
    if (!ec) {
      paused_before = false;
      start_connection(std::move(socket), factory, on_error);
      continue;
    }
    if (!accept_can_recover(ec)) co_return ec;
    if (!paused_before && on_error) on_error("Accept failed, retrying: " + ec.message());
    paused_before = true;
    pause.expires_after(kAcceptPause);
    if (auto [wait_ec] = co_await pause.async_wait(as_tuple(use_awaitable)); wait_ec) co_return wait_ec;
  }
}

}  // namespace brimlet::modbus
