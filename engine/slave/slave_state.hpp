#pragma once

// The slave's register store: a device whose holding registers are register N at index N. Its length is
// fixed at creation and every register starts at 0. A template adds the other tables, the function
// codes, identification and server id it declares (reshape()); the holding registers stay the store.
//
// Thread safety: every member takes the store's own (blocking) mutex for its duration; holders
// never wait for anything else while they hold it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/device/device.hpp"

namespace brimlet {

class SlaveState {
 public:
  explicit SlaveState(std::uint16_t register_count) : device_(shaped(nullptr, register_count)) {
    registers_ = device_.holding().range(0, register_count);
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

  // Makes the device the one `shape` describes, except that its holding registers stay the store's,
  // values and all: coils, discrete inputs, input registers, function codes, identification and server
  // id. Without a shape, the plain device again.
  void reshape(const device::DeviceShape* shape) {
    std::lock_guard lock(mutex_);
    const auto length = static_cast<std::uint32_t>(registers_.size());
    device::Device next = shaped(shape, length);
    auto kept = next.holding().range(0, length);
    std::copy(registers_.begin(), registers_.end(), kept.begin());
    device_ = std::move(next);
    registers_ = device_.holding().range(0, length);
    generation_.fetch_add(1, std::memory_order_release);
  }

  // Changes whenever the device's function codes may have: a connection re-reads them then.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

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
  // `shape` (none: the plain device) with holding registers 0 .. length - 1, every value 0.
  static device::Device shaped(const device::DeviceShape* shape, std::uint32_t length) {
    auto own = std::make_shared<device::DeviceShape>(shape ? *shape : device::DeviceShape{});
    own->table(device::Area::holding) = {};
    own->table(device::Area::holding).add(0, length);
    return device::Device(std::move(own));
  }

  mutable std::mutex mutex_;
  device::Device device_;               // holding registers 0 .. length - 1, and a template's other tables
  std::span<std::uint16_t> registers_;  // those registers
  std::atomic<std::uint64_t> generation_{0};
};

using SharedSlaveState = std::shared_ptr<SlaveState>;

}  // namespace brimlet
