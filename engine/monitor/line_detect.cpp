#include "engine/monitor/line_detect.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>

#include <boost/asio/io_context.hpp>

#include "modbus/rtu_bus_splitter.hpp"
#include "modbus/rtu_frame.hpp"

namespace brimlet {

namespace {

constexpr std::uint32_t kBauds[] = {9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};
constexpr RtuParity kParities[] = {RtuParity::even, RtuParity::none, RtuParity::odd};

struct Heard {
  unsigned valid = 0;
  unsigned broken = 0;
};

Heard listen_once(int fd, unsigned baud, std::chrono::milliseconds listen) {
  Heard heard;
  modbus::RtuBusSplitter splitter([&heard](const modbus::SplitFrame& f) {
    (f.kind == modbus::SplitFrame::Kind::frame ? heard.valid : heard.broken)++;
  });
  const auto silence_ms = static_cast<int>((modbus::rtu_silence(baud).count() + 999) / 1000);
  const auto deadline = std::chrono::steady_clock::now() + listen;
  std::array<std::uint8_t, 512> buffer;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, splitter.pending() ? silence_ms : 50);
    if (ready < 0) break;
    if (ready == 0) {
      splitter.silence();
      continue;
    }
    auto n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    splitter.push(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), 0);
  }
  splitter.silence();
  return heard;
}

}  // namespace

Result<LineSettings> detect_line_passively(const std::string& port, std::chrono::milliseconds listen) {
  boost::asio::io_context io;
  for (auto baud : kBauds) {
    for (auto parity : kParities) {
      LineSettings settings{baud, 8, parity == RtuParity::none ? 2u : 1u, parity};
      auto opened = open_serial_port_read_only(io.get_executor(), port, settings);
      if (!opened) return fail(port + ": " + opened.error());
      auto heard = listen_once(opened->native_handle(), baud, listen);
      if (heard.valid >= 2 && heard.valid > heard.broken) return settings;
    }
  }
  return fail("no setting gave valid frames on " + port + " (is anything talking on it?)");
}

}  // namespace brimlet
