#pragma once

// The last packets of some traffic, kept in memory so that what a view shows can be saved as pcapng
// afterwards. The oldest packet goes when a new one would pass the capacity.
//
// Thread safety: every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

class RecentTraffic {
 public:
  explicit RecentTraffic(std::size_t capacity) : capacity_(capacity) {}

  void add_rtu(std::uint64_t time_us, std::span<const std::uint8_t> frame, CaptureDirection direction);
  void add_tcp(std::uint64_t time_us, const TcpEndpoints& endpoints, std::span<const std::uint8_t> payload,
               CaptureDirection direction);
  void clear();
  // From now on keeps at most `capacity` packets; the oldest beyond it go at once.
  void set_capacity(std::size_t capacity);
  std::size_t capacity() const;
  std::size_t size() const;
  // The packets held, oldest first, as the bytes of a pcapng file.
  Result<std::string> to_pcapng() const;

 private:
  struct Packet {
    bool tcp = false;
    std::uint64_t time_us = 0;
    TcpEndpoints endpoints;
    CaptureDirection direction = CaptureDirection::unknown;
    std::vector<std::uint8_t> bytes;
  };
  void add(Packet packet);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::deque<Packet> packets_;
};

}  // namespace brimlet
