// The WebSocket half of the interface server: one session per connected interface. Calls come in
// as text frames and run concurrently; their replies and every event go out through one write
// queue per connection, in the order they were queued.

#include <deque>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "app/server/session_common.hpp"
#include "app/server/wire_format.hpp"
#include "engine/core/dev_log.hpp"

namespace brimlet::server_detail {
namespace {

namespace net = boost::asio;
namespace websocket = beast::websocket;
using Frame = std::shared_ptr<const std::string>;

// Without traffic for this long the server pings; a peer silent for the whole period is gone.
constexpr auto idle_time_limit = std::chrono::seconds(60);

class WsSession : public Session, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::shared_ptr<Shared> shared, beast::tcp_stream stream)
      : shared_(std::move(shared)), strand_(stream.get_executor()), ws_(std::move(stream)) {}

  ~WsSession() override {
    unsubscribe();
    if (id_ != 0) shared_->registry.remove(id_);
  }

  // On the strand.
  void start(Request upgrade) {
    id_ = shared_->registry.add(weak_from_this());
    if (id_ == 0) return;
    upgrade_ = std::move(upgrade);

    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket stream keeps its own time limits
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = idle_time_limit;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(shared_->config.max_message_bytes);

    // Subscribe before the handshake answer goes out: a client that sees the upgrade succeed gets
    // every event from then on. Events queue up until the handshake is written.
    std::weak_ptr<WsSession> weak = weak_from_this();
    subscription_ = shared_->events.subscribe([weak](const EventBus::Frame& frame) {
      if (auto self = weak.lock()) self->send(frame);
    });
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  // Any thread.
  void send(Frame frame) {
    net::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame));
    });
  }

  void close() override {
    net::post(strand_, [self = shared_from_this()] {
      if (self->closed_) return;
      self->closed_ = true;
      self->unsubscribe();
      // During the handshake the close waits for on_accept: the client may already count as connected.
      if (self->accepted_) self->send_close();
    });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return abort();
    accepted_ = true;
    if (closed_) return send_close();
    ws_.text(true);
    if (!queue_.empty()) write_next();
    read_next();
  }

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) return abort();  // closed by the peer, timed out, or a message over the limit
    const bool is_text = ws_.got_text();
    std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (closed_) return;
    if (is_text) {
      handle(message);
    } else {
      enqueue(std::make_shared<const std::string>(wire::error_frame(nullptr, "expected a text frame")));
    }
    read_next();
  }

  void handle(std::string_view message) {
    auto parsed = wire::read_call(message);
    if (auto* rejected = std::get_if<wire::Rejection>(&parsed)) {
      enqueue(std::make_shared<const std::string>(wire::error_frame(rejected->id, rejected->error)));
      return;
    }
    auto& call = std::get<wire::Call>(parsed);
    std::weak_ptr<WsSession> weak = weak_from_this();
    shared_->commands.invoke(call.cmd, std::move(call.args), [weak, id = std::move(call.id)](Reply reply) {
      // A reply for a connection that has gone is dropped.
      if (auto self = weak.lock()) self->send(std::make_shared<const std::string>(wire::reply_frame(id, reply)));
    });
  }

  void enqueue(Frame frame) {
    if (closed_) return;
    // One message larger than the limit still goes out when nothing else is waiting.
    if (!queue_.empty() && unsent_bytes_ + frame->size() > shared_->config.max_unsent_bytes) {
      dev_log("interface server: closing a connection that does not read (", unsent_bytes_, " bytes unsent)");
      return abort();
    }
    unsent_bytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (accepted_ && !writing_) write_next();
  }

  void write_next() {
    writing_ = true;
    // The handler holds the frame: abort() may drop the queue while the write is in flight.
    Frame frame = queue_.front();
    ws_.async_write(net::buffer(*frame), [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
      self->on_write(ec, frame);
    });
  }

  void on_write(beast::error_code ec, const Frame& frame) {
    writing_ = false;
    if (ec) return abort();
    if (queue_.empty() || queue_.front() != frame) return;  // aborted meanwhile
    unsent_bytes_ -= frame->size();
    queue_.pop_front();
    if (!queue_.empty() && !closed_) write_next();
  }

  void send_close() {
    ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
  }

  // Ends the connection without a closing handshake; every pending operation then fails.
  void abort() {
    closed_ = true;
    unsubscribe();
    queue_.clear();
    unsent_bytes_ = 0;
    beast::get_lowest_layer(ws_).close();
  }

  void unsubscribe() {
    if (subscription_ != 0) shared_->events.unsubscribe(std::exchange(subscription_, 0));
  }

  std::shared_ptr<Shared> shared_;
  net::any_io_executor strand_;
  websocket::stream<beast::tcp_stream> ws_;
  Request upgrade_;
  std::uint64_t id_ = 0;
  EventBus::Subscription subscription_ = 0;

  // All below on strand_.
  beast::flat_buffer buffer_;
  std::deque<Frame> queue_;  // the front is being written while writing_
  std::size_t unsent_bytes_ = 0;
  bool accepted_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

void start_websocket_session(std::shared_ptr<Shared> shared, beast::tcp_stream stream, Request upgrade) {
  std::make_shared<WsSession>(std::move(shared), std::move(stream))->start(std::move(upgrade));
}

}  // namespace brimlet::server_detail
