#include "modbus/mbap_session.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>

#include "modbus/mbap.hpp"
#include "modbus/reply_delivery.hpp"
#include "modbus/transport.hpp"

namespace brimlet::modbus::detail {

namespace {

// Flush before the answers of one batch grow past this.
constexpr std::size_t kFlushAt = 16 * 1024;

// Writes the answers in `tx` before `at`, then the last one, from `at` on, as `plan` says; `tx` ends
// empty. A coroutine: plans that wait are rare, and this keeps their timers off the common path.
boost::asio::awaitable<boost::system::error_code> deliver_last(ByteStream& stream, std::vector<std::uint8_t>& tx,
                                                               std::size_t at, ReplyPlan plan) {
  std::array<std::uint8_t, kMaxMbapFrame> held;
  auto held_size = tx.size() - at;
  std::copy(tx.begin() + static_cast<std::ptrdiff_t>(at), tx.end(), held.begin());
  tx.resize(at);
  if (!tx.empty()) {
    if (auto ec = co_await write_all(stream, tx)) co_return ec;
    tx.clear();
  }
  co_return co_await deliver(stream, plan, std::span(held).first(held_size));
}

// Answers are put together here and, almost always, written at once: a connection keeps a buffer of its
// own (tx_) only while a write or a planned answer is in progress.
std::vector<std::uint8_t>& answer_scratch() {
  thread_local std::vector<std::uint8_t> scratch;
  return scratch;
}

}  // namespace

// Completes a read. Its operation is allocated at its exact size: Asio's recycling allocator would give
// the read an idle connection keeps pending whatever larger block the thread freed last.
struct MbapSession::ReadDone {
  std::shared_ptr<MbapSession> session;

  using allocator_type = std::allocator<void>;
  allocator_type get_allocator() const noexcept { return {}; }
  void operator()(boost::system::error_code ec, std::size_t n) { session->on_read(ec, n); }
};

// The receive buffer starts small and grows to the largest batch the peer pipelines: a server keeps
// thousands of connections that send one request at a time.
MbapSession::MbapSession(ByteStream& stream, Responder& responder)
    : stream_(stream), responder_(responder), rx_(kMaxMbapFrame + 1, 4096) {}

void MbapSession::start() { read(); }

void MbapSession::cancel() {
  cancelled_ = true;
  stream_.cancel();
}

void MbapSession::read() {
  if (cancelled_) return finish(boost::asio::error::operation_aborted);
  stream_.async_read_some(rx_.space(), ReadDone{shared_from_this()});
}

void MbapSession::on_read(boost::system::error_code ec, std::size_t n) {
  if (ec) return finish(ec);
  rx_.commit(n);
  process();
}

void MbapSession::process() {
  auto& tx = answer_scratch();
  try {
    for (;;) {
      std::size_t held_at = 0;
      ReplyPlan plan;
      if (answer_some(tx, held_at, plan)) {
        tx_ = std::move(tx);
        tx.clear();
        return deliver_held(held_at, plan);
      }
      if (tx.empty()) break;
      if (!write_tx(tx)) return;
    }
  } catch (...) {
    tx.clear();
    return finish({}, std::current_exception());
  }
  if (framing_ec_) return finish(framing_ec_);
  read();
}

bool MbapSession::answer_some(std::vector<std::uint8_t>& tx, std::size_t& held_at, ReplyPlan& plan) {
  while (!framing_ec_ && tx.size() < kFlushAt) {
    auto decoded = decode_mbap(rx_.data());
    if (decoded.status == DecodeStatus::malformed) {
      framing_ec_ = decoded.error;
      break;
    }
    if (decoded.status == DecodeStatus::incomplete) break;
    const auto& request = decoded.frame;
    auto at = tx.size();
    tx.resize(at + kMaxMbapFrame);
    auto out = std::span(tx).subspan(at);
    std::size_t size = 0;
    if (Service* service = responder_.services(request.unit)) {
      size = answer(*service, request.pdu, out.subspan(kMbapHeaderSize));
    } else {
      size = encode_exception(request.pdu[0], ExceptionCode::gateway_target_failed_to_respond,
                              out.subspan(kMbapHeaderSize));
    }
    write_mbap_header(out, request.transaction, request.unit, size);
    tx.resize(at + kMbapHeaderSize + size);
    plan = {};
    if (responder_.before_reply) plan = responder_.before_reply(request.unit, request.pdu, std::span(tx).subspan(at));
    rx_.consume(decoded.consumed);
    if (!plan.immediate()) {
      held_at = at;
      return true;
    }
  }
  return false;
}

bool MbapSession::write_tx(std::vector<std::uint8_t>& tx) {
  boost::system::error_code ec;
  auto written = stream_.write_now(tx, ec);
  if (ec && ec != boost::asio::error::would_block) {
    tx.clear();
    finish(ec);
    return false;
  }
  if (written == tx.size()) {
    tx.clear();
    return true;
  }
  // Moved, not copied: the rest must go from where write_now saw it (an observed stream relies on that).
  tx_ = std::move(tx);
  tx.clear();
  stream_.async_write_all(std::span(tx_).subspan(written),
                          [self = shared_from_this()](boost::system::error_code write_ec, std::size_t) {
                            self->tx_ = {};
                            if (write_ec) return self->finish(write_ec);
                            self->process();
                          });
  return false;
}

void MbapSession::deliver_held(std::size_t at, ReplyPlan plan) {
  boost::asio::co_spawn(stream_.get_executor(), deliver_last(stream_, tx_, at, plan),
                        [self = shared_from_this()](std::exception_ptr e, boost::system::error_code ec) {
                          self->tx_ = {};
                          if (e) return self->finish({}, e);
                          if (ec) return self->finish(ec);
                          self->process();
                        });
}

void MbapSession::finish(boost::system::error_code ec, std::exception_ptr escaped) {
  if (finished_) return;
  finished_ = true;
  finished(ec, std::move(escaped));
}

}  // namespace brimlet::modbus::detail
