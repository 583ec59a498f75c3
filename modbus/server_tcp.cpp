#include "modbus/server_tcp.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <vector>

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

// The connections one server loop accepted, so that they end with it. The loop ends them by shutting
// their sockets down: a plain system call on the descriptor, safe whichever thread serves the
// connection, which then sees its stream end and closes it. The mutex keeps a descriptor from being
// shut down once its connection has let it go (when the number may already name another file).
class Connections {
 public:
  // False once the loop has ended: the connection is not served.
  bool add(int fd) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    fds_.push_back(fd);
    return true;
  }
  void remove(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(fds_, fd);
  }
  void end_all() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    fds_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
  bool ended_ = false;
};

// One accepted connection. Members go in reverse order: the registration before the stream that
// closes the descriptor.
struct Accepted {
  struct Registration {
    std::shared_ptr<Connections> connections;
    int fd;
    Registration(std::shared_ptr<Connections> c, int f) : connections(std::move(c)), fd(f) {}
    Registration(Registration&& other) noexcept : connections(std::move(other.connections)), fd(other.fd) {}
    ~Registration() {
      if (connections) connections->remove(fd);
    }
  };
  std::unique_ptr<ByteStream> stream;
  Registration registration;
};

boost::asio::awaitable<void> serve_connection(Accepted connection, Responder responder, ErrorReport on_error,
                                              std::string peer) {
  auto ec = co_await serve_mbap_stream(*connection.stream, responder);
  // shut_down: the responder closed the connection on purpose.
  if (ec != boost::asio::error::eof && ec != boost::asio::error::shut_down && on_error)
    on_error("Connection from " + peer + " ended: " + ec.message());
}

void start_connection(tcp::socket socket, const ResponderFactory& factory, const ErrorReport& on_error,
                      const ConnectionObserver& observe, const std::shared_ptr<Connections>& connections) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  StreamObserver observer;
  if (observe && !ec) {
    boost::system::error_code local_ec;
    auto local = socket.local_endpoint(local_ec);
    if (!local_ec) observer = observe(local, endpoint);
  }
  auto peer = ec ? std::string("unknown peer") : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  Responder responder;
  try {
    responder = factory();
  } catch (...) {
    if (on_error) on_error("No service for the connection from " + peer + ": " + describe(std::current_exception()));
    return;
  }
  configure(socket);
  const int fd = socket.native_handle();
  if (!connections->add(fd)) return;
  auto executor = socket.get_executor();
  Accepted connection{observe_stream(make_tcp_stream(std::move(socket)), std::move(observer)), {connections, fd}};
  boost::asio::co_spawn(executor, serve_connection(std::move(connection), std::move(responder), on_error, peer),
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
                                                            ErrorReport on_error, ConnectionObserver observe) {
  using boost::asio::as_tuple;
  using boost::asio::use_awaitable;
  // However this loop ends (returning, or destroyed with its executor), its connections end with it.
  auto connections = std::make_shared<Connections>();
  struct EndAll {
    std::shared_ptr<Connections> connections;
    ~EndAll() { connections->end_all(); }
  } end_all{connections};

  boost::asio::steady_timer pause(acceptor.get_executor());
  bool paused_before = false;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(as_tuple(use_awaitable));
    if (!ec) {
      paused_before = false;
      start_connection(std::move(socket), factory, on_error, observe, connections);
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
