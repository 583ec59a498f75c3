#include "modbus/watchdog.hpp"

#include <boost/asio/steady_timer.hpp>
#include <mutex>

namespace brimlet::modbus::detail {
namespace {
// A cancel can slip in just before the request starts its next read and so miss it; while the request
// stays past its deadline the watchdog tries again this often.
constexpr auto kRetry = std::chrono::milliseconds(5);
}  // namespace

struct Watchdog::State : std::enable_shared_from_this<State> {
  explicit State(ByteStream& s) : stream(&s), timer(s.get_executor()) {}

  void arm(clock::time_point at) {  // mutex held
    timer.expires_at(at);
    armed = true;
    armed_at = at;
    timer.async_wait([self = shared_from_this(), g = ++generation](boost::system::error_code) { self->fired(g); });
  }

  void fired(unsigned fired_generation) {
    std::lock_guard lock(mutex);
    if (fired_generation != generation || !stream) return;  // re-armed meanwhile, or shut down
    armed = false;
    if (!active) return;  // idle until the next request
    auto now = clock::now();
    if (now >= deadline) {
      stream->cancel();
      arm(now + kRetry);
    } else {
      arm(deadline);
    }
  }

  std::mutex mutex;
  ByteStream* stream;  // null once the owner is gone
  boost::asio::steady_timer timer;
  bool active = false;
  clock::time_point deadline{};
  bool armed = false;
  clock::time_point armed_at{};
  unsigned generation = 0;
};

Watchdog::Watchdog(ByteStream& stream) : state_(std::make_shared<State>(stream)) {}

Watchdog::~Watchdog() {
  std::lock_guard lock(state_->mutex);
  state_->stream = nullptr;
  state_->timer.cancel();
}

void Watchdog::start(clock::time_point deadline) {
  deadline_ = deadline;
  std::lock_guard lock(state_->mutex);
  state_->active = true;
  state_->deadline = deadline;
  if (!state_->armed || state_->armed_at > deadline) state_->arm(deadline);
}

void Watchdog::finish() {
  std::lock_guard lock(state_->mutex);
  state_->active = false;
}

}  // namespace brimlet::modbus::detail
