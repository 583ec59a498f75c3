#pragma once

// A serial device on the controlling end of a pseudo-terminal. The engine opens the terminal end as
// its serial port; the device reads the 8-byte request frames it sends (reads and single writes are
// all that length) and answers as the test decides, seeing the line settings the opener set.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/modbus/support.hpp"

namespace brimlet::testing {

using Bytes = modbus::test::Bytes;

struct SeenRequest {
  Bytes frame;     // address, function, two 16-bit fields, CRC
  termios line{};  // the terminal's settings when the frame arrived
  std::uint8_t unit() const { return frame[0]; }
  std::uint8_t function() const { return frame[1]; }
};

class FakeRtuDevice {
 public:
  using Answer = std::function<std::optional<Bytes>(const SeenRequest&)>;

  // With `keep_terminal_open` false the terminal end is closed at once, so that only the engine holds
  // it (a port it opens and closes many times, claiming it exclusively each time).
  explicit FakeRtuDevice(Answer answer, bool keep_terminal_open = true);
  ~FakeRtuDevice();
  FakeRtuDevice(const FakeRtuDevice&) = delete;
  FakeRtuDevice& operator=(const FakeRtuDevice&) = delete;

  const std::string& path() const { return pty_.path; }
  std::vector<SeenRequest> seen() const;
  // Waits until a request for `unit` arrived; false after `limit`.
  bool wait_for_unit(std::uint8_t unit, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Answer frames.
  static Bytes registers(std::uint8_t unit, std::uint8_t function, std::vector<std::uint16_t> values);
  static Bytes bits(std::uint8_t unit, std::uint8_t function, bool on);
  static Bytes exception(std::uint8_t unit, std::uint8_t function, std::uint8_t code);

 private:
  void serve();

  modbus::test::Pty pty_;
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brimlet::testing
