#pragma once

// Listening to an RTU line: a serial port opened for reading only, or a tap between two ports that
// forwards every byte from each to the other and knows which end sent what. Frames are split,
// checked and paired as they arrive (modbus/rtu_bus_*) and handed on one at a time, in order.
//
// Thread safety: start() and stop() may be called from any thread; the frame callback runs on the
// monitor's strand, one call at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "engine/core/result.hpp"
#include "engine/core/serial_port.hpp"
#include "engine/monitor/monitor_frame.hpp"

namespace brimlet {

struct MonitorSettings {
  std::string port;                 // the line, or with a tap its end "A"
  std::optional<std::string> tap;   // the tap's end "B"
  LineSettings line;
  // How long a request waits for its answer before it counts as unanswered.
  std::chrono::milliseconds response_limit{1000};
};

class BusMonitor {
 public:
  using OnFrame = std::function<void(MonitorFrame&&)>;
  // Called once when the monitor has stopped: by stop(), or with the reason a port failed.
  using OnEnd = std::function<void(const std::string& reason)>;

  // Opens the ports and starts listening; the failure text names the port that could not be opened.
  static Result<std::shared_ptr<BusMonitor>> start(const boost::asio::any_io_executor& executor,
                                                   const MonitorSettings& settings, OnFrame on_frame, OnEnd on_end = {});
  // Stops listening; frames still held back (a request waiting for its answer) are handed on first.
  void stop();

  class Impl;
  explicit BusMonitor(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~BusMonitor();

 private:
  std::shared_ptr<Impl> impl_;
};

// A warning when the port's driver holds received bytes back long enough to merge frames (a USB
// adapter's latency timer above 1 ms), saying how to lower it; nothing for other ports.
std::optional<std::string> latency_warning(const std::string& port);

}  // namespace brimlet
