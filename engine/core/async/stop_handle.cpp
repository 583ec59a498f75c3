#include "engine/core/async/stop_handle.hpp"

#include <mutex>
#include <utility>

#include <boost/asio/use_awaitable.hpp>

#include "engine/core/async/notify.hpp"

namespace brimlet::async {

struct StopSource::State {
  std::atomic<bool> stopped{false};
  Notify changed;
};

StopSource::StopSource() : state_(std::make_shared<State>()) {}

StopSource& StopSource::operator=(StopSource&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

StopSource::~StopSource() { release(); }

void StopSource::request_stop() {
  if (!state_) return;
  state_->stopped.store(true);
  state_->changed.notify_all();
}

// With a single source, its release is the moment every sender is gone.
void StopSource::release() { request_stop(); }

StopToken StopSource::token() const { return StopToken(state_); }

bool StopToken::stop_requested() const { return state_->stopped.load(); }

boost::asio::awaitable<void> StopToken::wait() const {
  co_await state_->changed.wait_unless(state_->stopped);
}

}  // namespace brimlet::async
