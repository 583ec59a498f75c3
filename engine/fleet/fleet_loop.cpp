#include "engine/fleet/fleet_loop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>

#include "engine/core/dev_log.hpp"

namespace brimlet {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct FleetLoop::Impl {
  // One thread runs it: the hint spares the scheduler its cross-thread wake-ups.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::chrono::microseconds gather;
  const void* last_source = nullptr;
  std::uint64_t source_changes = 0;  // requests whose source differs from the request before
  std::uint64_t back_to_back = 0;    // requests that came right after their source's previous one

  void run() {
    Clock::time_point previous{};
    std::uint64_t changes_seen = 0, back_to_back_seen = 0;
    for (;;) {
      try {
        if (io.run_one() == 0) return;  // waits for work, unless some is ready: the wake-up
        const auto woke = Clock::now();
        io.poll();  // everything else that is ready
        const bool several_sources = source_changes != changes_seen;
        const bool polled_back_to_back = back_to_back != back_to_back_seen;
        changes_seen = source_changes;
        back_to_back_seen = back_to_back;
        if (gather.count() > 0 && several_sources && !polled_back_to_back && woke - previous < 2 * gather)
          std::this_thread::sleep_until(woke + gather);
        previous = woke;
      } catch (const std::exception& e) {
        dev_log("a fleet handler escaped with: ", e.what());
      } catch (...) {
        dev_log("a fleet handler escaped with an unknown exception");
      }
    }
  }
};

FleetLoop::FleetLoop(std::chrono::microseconds gather) : impl_(std::make_unique<Impl>()) {
  impl_->gather = gather;
  thread_ = std::thread([impl = impl_.get()] { impl->run(); });
}

FleetLoop::~FleetLoop() { stop(); }

asio::any_io_executor FleetLoop::executor() const { return impl_->io.get_executor(); }

std::chrono::microseconds FleetLoop::gather() const { return impl_->gather; }

void FleetLoop::note_request(const void* source, bool back_to_back) {
  if (back_to_back) ++impl_->back_to_back;
  if (source == impl_->last_source) return;
  impl_->last_source = source;
  ++impl_->source_changes;
}

void FleetLoop::stop() {
  if (!thread_.joinable()) return;
  impl_->work.reset();
  impl_->io.stop();
  thread_.join();
}

}  // namespace brimlet
