#include "modbus/server_tcp.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_completion_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "modbus/mbap_session.hpp"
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
  explicit Connections(ErrorReport on_error) : on_error(std::move(on_error)) {}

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

  const ErrorReport on_error;  // how the connections report their failures

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
  bool ended_ = false;
};

// What a connection owns, apart from the serving: constructed before the session that refers to it and
// destroyed after it. The registration goes before the stream that closes the descriptor.
struct ConnectionParts {
  std::unique_ptr<ByteStream> stream;
  Responder responder;
  std::shared_ptr<Connections> connections;
  int fd;
  std::optional<tcp::endpoint> peer;

  ~ConnectionParts() {
    if (connections) connections->remove(fd);
  }
};

class Connection final : private ConnectionParts, public detail::MbapSession {
 public:
  Connection(std::unique_ptr<ByteStream> stream, Responder responder, std::shared_ptr<Connections> connections, int fd,
             std::optional<tcp::endpoint> peer)
      : ConnectionParts{std::move(stream), std::move(responder), std::move(connections), fd, peer},
        MbapSession(*ConnectionParts::stream, ConnectionParts::responder) {}

 private:
  void finished(boost::system::error_code ec, std::exception_ptr escaped) override {
    const auto& on_error = connections->on_error;
    if (!on_error) return;
    if (escaped) return on_error("Connection from " + peer_text() + " failed: " + describe(escaped));
    // shut_down: the responder closed the connection on purpose.
    if (ec != boost::asio::error::eof && ec != boost::asio::error::shut_down)
      on_error("Connection from " + peer_text() + " ended: " + ec.message());
  }

  std::string peer_text() const {
    if (!peer) return "unknown peer";
    return peer->address().to_string() + ":" + std::to_string(peer->port());
  }
};

// Accepts connections until it fails or is cancelled, then ends them all. Owned by its operation in
// progress (an accept or a pause); its handlers run on the executor associated with `end_`.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(tcp::acceptor acceptor, ResponderFactory factory, ErrorReport on_error, ConnectionObserver observe,
           ServingEnd end)
      : acceptor_(std::move(acceptor)),
        factory_(std::move(factory)),
        observe_(std::move(observe)),
        connections_(std::make_shared<Connections>(std::move(on_error))),
        end_(std::move(end)),
        own_executor_(handler_executor() == boost::asio::any_completion_executor(acceptor_.get_executor())) {}
  // However the loop ends (finishing, or destroyed with its executor), its connections end with it.
  ~Listener() { connections_->end_all(); }

  void start() {
    if (auto slot = boost::asio::get_associated_cancellation_slot(end_); slot.is_connected())
      slot.assign([this](boost::asio::cancellation_type) { cancel(); });
    accept();
  }

 private:
  boost::asio::any_completion_executor handler_executor() {
    return boost::asio::get_associated_executor(end_, acceptor_.get_executor());
  }

  void cancel() {
    cancelled_ = true;
    boost::system::error_code ignored;
    acceptor_.cancel(ignored);
    if (pause_) pause_->cancel();
  }

  // Runs `handler` on the executor of `end_`; bound only when that is not the acceptor's own, since an
  // executor of another type is held on the heap by every operation it is bound to.
  template <class Handler>
  void on_end_executor(Handler handler, auto start) {
    if (own_executor_) return start(std::move(handler));
    start(boost::asio::bind_executor(handler_executor(), std::move(handler)));
  }

  void accept() {
    if (cancelled_) return finish(boost::asio::error::operation_aborted);
    on_end_executor(
        [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
          self->on_accept(ec, std::move(socket));
        },
        [this](auto handler) { acceptor_.async_accept(std::move(handler)); });
  }

  void on_accept(boost::system::error_code ec, tcp::socket socket) {
    if (!ec) {
      paused_before_ = false;
      if (cancelled_) return finish(boost::asio::error::operation_aborted);
      try {
        start_connection(std::move(socket));
      } catch (...) {
        return finish({}, std::current_exception());
      }
      return accept();
    }
    if (!accept_can_recover(ec)) return finish(ec);
    const auto& on_error = connections_->on_error;
    if (!paused_before_ && on_error) on_error("Accept failed, retrying: " + ec.message());
    paused_before_ = true;
    // Made on first use: most listeners never pause.
    if (!pause_) pause_ = std::make_unique<boost::asio::steady_timer>(acceptor_.get_executor());
    pause_->expires_after(kAcceptPause);
    on_end_executor(
        [self = shared_from_this()](boost::system::error_code wait_ec) {
          if (wait_ec) return self->finish(wait_ec);
          self->accept();
        },
        [this](auto handler) { pause_->async_wait(std::move(handler)); });
  }

  void start_connection(tcp::socket socket) {
    boost::system::error_code ec;
    std::optional<tcp::endpoint> peer;
    if (auto endpoint = socket.remote_endpoint(ec); !ec) peer = endpoint;
    StreamObserver observer;
    if (observe_ && peer) {
      boost::system::error_code local_ec;
      auto local = socket.local_endpoint(local_ec);
      if (!local_ec) observer = observe_(local, *peer);
    }
    Responder responder;
    try {
      responder = factory_();
    } catch (...) {
      if (const auto& on_error = connections_->on_error) {
        auto who = peer ? peer->address().to_string() + ":" + std::to_string(peer->port()) : "unknown peer";
        on_error("No service for the connection from " + who + ": " + describe(std::current_exception()));
      }
      return;
    }
    configure(socket);
    const int fd = socket.native_handle();
    if (!connections_->add(fd)) return;
    auto connection = std::make_shared<Connection>(observe_stream(make_tcp_stream(std::move(socket)), std::move(observer)),
                                                   std::move(responder), connections_, fd, peer);
    connection->start();
  }

  void finish(boost::system::error_code ec, std::exception_ptr escaped = nullptr) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    connections_->end_all();
    if (auto slot = boost::asio::get_associated_cancellation_slot(end_); slot.is_connected()) slot.clear();
    auto executor = handler_executor();
    boost::asio::dispatch(executor, boost::asio::append(std::move(end_), std::move(escaped), ec));
  }

  tcp::acceptor acceptor_;
  ResponderFactory factory_;
  ConnectionObserver observe_;
  std::shared_ptr<Connections> connections_;
  ServingEnd end_;
  std::unique_ptr<boost::asio::steady_timer> pause_;
  bool own_executor_;  // `end_` runs on the acceptor's executor
  bool paused_before_ = false;
  bool cancelled_ = false;
};

}  // namespace

void start_serving_tcp(tcp::acceptor acceptor, ResponderFactory factory, ErrorReport on_error,
                       ConnectionObserver observe, ServingEnd on_end) {
  std::make_shared<Listener>(std::move(acceptor), std::move(factory), std::move(on_error), std::move(observe),
                             std::move(on_end))
      ->start();
}

boost::asio::awaitable<boost::system::error_code> serve_tcp(tcp::acceptor acceptor, ServiceFactory factory,
                                                            ErrorReport on_error) {
  ResponderFactory responders = [factory = std::move(factory)] { return single_service(factory()); };
  co_return co_await serve_tcp(std::move(acceptor), std::move(responders), std::move(on_error));
}

boost::asio::awaitable<boost::system::error_code> serve_tcp(tcp::acceptor acceptor, ResponderFactory factory,
                                                            ErrorReport on_error, ConnectionObserver observe) {
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, boost::system::error_code)>(
      [&](auto handler) {
        start_serving_tcp(std::move(acceptor), std::move(factory), std::move(on_error), std::move(observe),
                          ServingEnd(std::move(handler)));
      },
      boost::asio::use_awaitable);
}

}  // namespace brimlet::modbus
