#include "engine/capture/recent_traffic.hpp"

namespace brimlet {

void RecentTraffic::add(Packet packet) {
  std::lock_guard lock(mutex_);
  if (capacity_ == 0) return;
  while (packets_.size() >= capacity_) packets_.pop_front();
  packets_.push_back(std::move(packet));
}

void RecentTraffic::set_capacity(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity;
  while (packets_.size() > capacity_) packets_.pop_front();
}

std::size_t RecentTraffic::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

std::size_t RecentTraffic::size() const {
  std::lock_guard lock(mutex_);
  return packets_.size();
}

void RecentTraffic::add_rtu(std::uint64_t time_us, std::span<const std::uint8_t> frame, CaptureDirection direction) {
  add({false, time_us, {}, direction, {frame.begin(), frame.end()}});
}

void RecentTraffic::add_tcp(std::uint64_t time_us, const TcpEndpoints& endpoints, std::span<const std::uint8_t> payload,
                            CaptureDirection direction) {
  add({true, time_us, endpoints, direction, {payload.begin(), payload.end()}});
}

void RecentTraffic::clear() {
  std::lock_guard lock(mutex_);
  packets_.clear();
}

Result<std::string> RecentTraffic::to_pcapng() const {
  auto writer = PcapngWriter::in_memory();
  if (!writer) return fail(writer.error());
  std::lock_guard lock(mutex_);
  for (const auto& p : packets_) {
    auto written = p.tcp ? (*writer)->write_tcp(p.time_us, p.endpoints, p.bytes, p.direction)
                         : (*writer)->write_rtu(p.time_us, p.bytes, p.direction);
    if (!written) return fail(written.error());
  }
  return (*writer)->contents();
}

}  // namespace brimlet
