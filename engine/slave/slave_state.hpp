#pragma once

// The slave's register store: a device with one table of 16-bit holding registers, register N at
// index N. Its length is fixed at creation and every register starts at 0.
//
// Thread safety: every member takes the store's own (blocking) mutex for its duration; holders
// never wait for anything else while they hold it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/device/device.hpp"

namespace brimlet {

class SlaveState {
 public:
  explicit SlaveState(std::uint16_t register_count) {
    device_.holding.add(0, register_count);
    registers_ = device_.holding.range(0, register_count);
  }

  std::size_t length() const {
    std::lock_guard lock(mutex_);
    return registers_.size();
  }

  // Registers from `start` up to, not including, the smaller of start + count and the length;
  // empty when start is at or past the end. Never an error.
  std::vector<std::uint16_t> range_copy(std::uint32_t start, std::uint32_t count) const {
    std::lock_guard lock(mutex_);
    return copy_locked(start, count);
  }

  // False (and nothing changed) when `index` is at or past the end.
  bool write_single(std::uint32_t index, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    if (index >= registers_.size()) return false;
    registers_[index] = value;
    return true;
  }

  // Runs `f` on the registers under one hold of the mutex.
  template <class F>
  decltype(auto) with_registers(F&& f) {
    std::lock_guard lock(mutex_);
    return f(registers_);
  }

  // Runs `f` on the device under one hold of the mutex.
  template <class F>
  decltype(auto) with_device(F&& f) {
    std::lock_guard lock(mutex_);
    return f(device_);
  }

  std::vector<std::uint16_t> copy_locked(std::uint32_t start, std::uint32_t count) const {
    if (start >= registers_.size()) return {};
    auto end = std::min<std::uint64_t>(std::uint64_t{start} + count, registers_.size());
    return {registers_.begin() + start, registers_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

 private:
  mutable std::mutex mutex_;
  device::Device device_;               // holding registers 0 .. length - 1, nothing else
  std::span<std::uint16_t> registers_;  // those registers
};

using SharedSlaveState = std::shared_ptr<SlaveState>;

}  // namespace brimlet
