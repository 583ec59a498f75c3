// The WebSocket half of the interface server: one session per connected interface. Calls come in
// as text frames and run concurrently; their replies and every event go out through the
// connection's outbox, in the order they were queued, events gathered into batch frames.

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "app/server/outbox.hpp"
#include "app/server/session_common.hpp"
#include "app/server/wire_format.hpp"
#include "engine/core/dev_log.hpp"

namespace brimlet::server_detail {
namespace {

namespace net = boost::asio;
namespace websocket = beast::websocket;

// Without traffic for this long the server pings; a peer silent for the whole period is gone.
constexpr auto idle_time_limit = std::chrono::seconds(60);
// A client closed for not reading may not read the close frame either.
constexpr auto close_time_limit = std::chrono::seconds(5);

class WsSession : public Session, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::shared_ptr<Shared> shared, beast::tcp_stream stream)
      : shared_(std::move(shared)),
        strand_(stream.get_executor()),
        ws_(std::move(stream)),
        outbox_(shared_->config.outbox),
        close_timer_(strand_) {}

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
    // every event from then on. Events wait in the outbox until the handshake is written.
    std::weak_ptr<WsSession> weak = weak_from_this();
    subscription_ = shared_->events.subscribe([weak](const EventBus::Frame& batch) {
      if (auto self = weak.lock()) self->after_push(self->outbox_.push_events(batch));
    });
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void close() override {
    net::post(strand_, [self = shared_from_this()] {
      if (self->closed_) return;
      self->closed_ = true;
      self->unsubscribe();
      self->outbox_.close();
      // During the handshake the close waits for on_accept: the client may already count as connected.
      if (self->accepted_) self->send_close(websocket::close_code::going_away);
    });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return abort();
    accepted_ = true;
    if (closed_) return send_close(websocket::close_code::going_away);
    ws_.text(true);
    write_next();  // takes over the writer's role the outbox started with
    read_next();
  }

  void read_next() {
    if (in_flight_ >= shared_->config.max_commands_in_flight ||
        in_flight_bytes_ >= shared_->config.max_command_bytes_in_flight) {
      // The client waits (its sends back up) until replies come back. No read is pending to keep the
      // session alive meanwhile, and the commands hold it weakly: it holds itself.
      paused_ = shared_from_this();
      return;
    }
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
      queue_reply(wire::error_frame(nullptr, "expected a text frame"));
    }
    if (!closed_) read_next();
  }

  void handle(std::string_view message) {
    auto parsed = wire::read_call(message);
    if (auto* rejected = std::get_if<wire::Rejection>(&parsed)) {
      queue_reply(wire::error_frame(rejected->id, rejected->error));
      return;
    }
    auto& call = std::get<wire::Call>(parsed);
    ++in_flight_;
    in_flight_bytes_ += message.size();
    auto done = [weak = weak_from_this(), id = std::move(call.id), size = message.size()](Reply reply) {
      // A reply for a connection that has gone is dropped.
      if (auto self = weak.lock()) self->finished(id, size, reply);
    };
    shared_->commands.invoke(call.cmd, std::move(call.args), std::move(done));
  }

  // Any thread: a command of `size` bytes is done.
  void finished(const nlohmann::json& id, std::size_t size, const Reply& reply) {
    auto pushed = outbox_.push_reply(wire::reply_frame(id, reply));
    net::post(strand_, [self = shared_from_this(), pushed, size] {
      --self->in_flight_;
      self->in_flight_bytes_ -= size;
      self->on_pushed(pushed);
      if (auto paused = std::move(self->paused_); paused && !self->closed_) self->read_next();
    });
  }

  // On the strand.
  void queue_reply(std::string frame) { on_pushed(outbox_.push_reply(std::move(frame))); }

  // Any thread.
  void after_push(Outbox::Pushed pushed) {
    if (pushed == Outbox::Pushed::wake || pushed == Outbox::Pushed::overflow)
      net::post(strand_, [self = shared_from_this(), pushed] { self->on_pushed(pushed); });
  }

  // On the strand.
  void on_pushed(Outbox::Pushed pushed) {
    if (pushed == Outbox::Pushed::wake) write_next();
    if (pushed == Outbox::Pushed::overflow) close_unread();
  }

  // On the strand, as the outbox's writer.
  void write_next() {
    if (!outbox_.next_frame(writing_)) return;
    ws_.async_write(net::buffer(writing_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->abort();
      self->write_next();
    });
  }

  // The client does not read its replies: what waits is dropped, the client is told why, and the
  // connection ends whether or not it takes the close frame.
  void close_unread() {
    if (closed_) return;
    dev_log("interface server: closing a connection that does not read its replies");
    closed_ = true;
    unsubscribe();
    outbox_.close();
    send_close({websocket::close_code::policy_error, "too many replies left unread"});
    close_timer_.expires_after(close_time_limit);
    close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->abort();
    });
  }

  void send_close(const websocket::close_reason& reason) {
    ws_.async_close(reason, [self = shared_from_this()](beast::error_code) { self->close_timer_.cancel(); });
  }

  // Ends the connection without a closing handshake; every pending operation then fails.
  void abort() {
    closed_ = true;
    unsubscribe();
    outbox_.close();
    close_timer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  void unsubscribe() {
    if (subscription_ != 0) shared_->events.unsubscribe(std::exchange(subscription_, 0));
  }

  std::shared_ptr<Shared> shared_;
  net::any_io_executor strand_;
  websocket::stream<beast::tcp_stream> ws_;
  Outbox outbox_;  // any thread
  Request upgrade_;
  std::uint64_t id_ = 0;
  EventBus::Subscription subscription_ = 0;

  // All below on strand_.
  net::steady_timer close_timer_;
  beast::flat_buffer buffer_;
  std::string writing_;                // the frame being written
  std::size_t in_flight_ = 0;          // commands running
  std::size_t in_flight_bytes_ = 0;    // the size of their messages
  std::shared_ptr<WsSession> paused_;  // set while reading waits for replies
  bool accepted_ = false;
  bool closed_ = false;
};

}  // namespace

void start_websocket_session(std::shared_ptr<Shared> shared, beast::tcp_stream stream, Request upgrade) {
  std::make_shared<WsSession>(std::move(shared), std::move(stream))->start(std::move(upgrade));
}

}  // namespace brimlet::server_detail
