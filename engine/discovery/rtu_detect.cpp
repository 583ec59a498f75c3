#include "engine/discovery/rtu_detect.hpp"

#include <array>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/serial_port.hpp"
#include "modbus/client.hpp"
#include "modbus/transport_serial.hpp"

namespace brimlet {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// The search order, outermost first: common rates before rare ones.
constexpr std::array<std::uint32_t, 8> kBaudRates = {9600, 19200, 38400, 115200, 4800, 2400, 1200, 57600};
constexpr std::array<RtuParity, 3> kParities = {RtuParity::none, RtuParity::even, RtuParity::odd};
constexpr std::array<unsigned, 2> kStopBits = {1, 2};
constexpr auto kAnswerLimit = 600ms;
constexpr auto kPauseBetweenAttempts = 50ms;

}  // namespace

asio::awaitable<std::optional<DetectedLine>> auto_detect_rtu(std::string port_name, std::uint8_t unit) {
  auto executor = co_await asio::this_coro::executor;
  for (auto baud : kBaudRates) {
    for (auto parity : kParities) {
      for (auto stop_bits : kStopBits) {
        auto port = open_serial_port(executor, port_name, LineSettings{baud, 8, stop_bits, parity});
        if (!port) continue;
        bool answered = false;
        {
          auto client = modbus::Client::rtu(modbus::make_serial_stream(std::move(*port)), unit, baud);
          client.set_timeout(kAnswerLimit);
          answered = (co_await client.read_holding_registers(0, 1)).ok();
          client.close();
        }
        if (answered) co_return DetectedLine{baud, parity, stop_bits};
        asio::steady_timer pause(executor, kPauseBetweenAttempts);
        co_await pause.async_wait(asio::use_awaitable);
      }
    }
  }
  co_return std::nullopt;
}

}  // namespace brimlet
