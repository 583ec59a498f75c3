#pragma once

// The connections a slave holds open: each accepted connection keeps a hold for as long as it is served,
// and every change of the count is reported.
//
// Thread safety: value() from any thread; hold() and the holds' release on any thread, the report runs on
// the thread that changed the count.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace brimlet {

class ConnectionCount : public std::enable_shared_from_this<ConnectionCount> {
 public:
  using Changed = std::function<void(std::size_t count)>;
  explicit ConnectionCount(Changed changed = {}) : changed_(std::move(changed)) {}

  // Counts one more connection until the returned hold is dropped.
  std::shared_ptr<void> hold() {
    report(count_.fetch_add(1) + 1);
    return {nullptr, [self = shared_from_this()](void*) { self->report(self->count_.fetch_sub(1) - 1); }};
  }

  std::size_t value() const { return count_.load(); }

 private:
  void report(std::size_t count) const {
    if (changed_) changed_(count);
  }

  std::atomic<std::size_t> count_{0};
  Changed changed_;
};

}  // namespace brimlet
