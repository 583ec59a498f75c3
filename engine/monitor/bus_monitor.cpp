#include "engine/monitor/bus_monitor.hpp"

#include <array>
#include <filesystem>
#include <fstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "engine/core/spawn.hpp"
#include "modbus/rtu_bus_pairing.hpp"
#include "modbus/rtu_bus_splitter.hpp"
#include "modbus/rtu_frame.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

std::uint64_t wall_micros() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// How often a request whose answer is overdue is looked for while the line is quiet.
constexpr auto kExpiryCheck = std::chrono::milliseconds(50);

}  // namespace

class BusMonitor::Impl : public std::enable_shared_from_this<BusMonitor::Impl> {
 public:
  struct Line {
    Line(asio::serial_port port, Impl& owner, modbus::BusSource source)
        : port(std::move(port)),
          timer(this->port.get_executor()),
          source(source),
          splitter([&owner, source](const modbus::SplitFrame& frame) { owner.pairing_.add(frame, source); }) {}
    asio::serial_port port;
    asio::steady_timer timer;
    modbus::BusSource source;
    modbus::RtuBusSplitter splitter;
  };

  Impl(asio::strand<asio::any_io_executor> strand, const MonitorSettings& settings, OnFrame on_frame, OnEnd on_end)
      : strand_(std::move(strand)),
        silence_(modbus::rtu_silence(settings.line.baud_rate)),
        expiry_(strand_),
        pairing_(static_cast<std::uint64_t>(settings.response_limit.count()) * 1000,
                 [this](modbus::BusFrame&& frame) { on_frame_(describe(std::move(frame))); }),
        on_frame_(std::move(on_frame)),
        on_end_(std::move(on_end)) {}

  void run() {
    auto self = shared_from_this();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line* peer = lines_.size() == 2 ? lines_[1 - i].get() : nullptr;
      asio::co_spawn(strand_, pump(*lines_[i], peer), [self](std::exception_ptr e) {
        log_escaped("bus monitor", e);
      });
    }
    asio::co_spawn(strand_, expire(), [self](std::exception_ptr e) { log_escaped("bus monitor expiry", e); });
  }

  // On the strand.
  void end(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    for (auto& line : lines_) {
      boost::system::error_code ignored;
      line->port.close(ignored);
      line->timer.cancel();
    }
    expiry_.cancel();
    for (auto& line : lines_) line->splitter.silence();
    pairing_.flush();
    if (on_end_) on_end_(reason);
  }

  asio::awaitable<void> pump(Line& line, Line* peer) {
    std::array<std::uint8_t, 4096> buffer;
    while (!ended_) {
      std::size_t n = 0;
      boost::system::error_code ec;
      bool silent = false;
      if (!line.splitter.pending()) {
        std::tie(ec, n) = co_await line.port.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      } else {
        // A frame is unfinished: silence ends it. Both results are looked at, so bytes that arrive as
        // the timer fires are kept.
        line.timer.expires_after(silence_);
        auto [order, read_ec, read_n, timer_ec] =
            co_await asio::experimental::make_parallel_group(line.port.async_read_some(asio::buffer(buffer), asio::deferred),
                                                             line.timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        n = read_n;
        ec = read_ec;
        if (n == 0 && order[0] == 1 && !timer_ec) silent = true, ec = {};
      }
      if (ended_) break;
      auto now = wall_micros();
      if (n > 0) {
        if (peer) {
          auto [write_ec, written] = co_await asio::async_write(peer->port, asio::buffer(buffer.data(), n),
                                                                asio::as_tuple(asio::use_awaitable));
          if (write_ec && !ended_) end("cannot write to the other end: " + write_ec.message());
        }
        line.splitter.push(std::span<const std::uint8_t>(buffer.data(), n), now);
      } else if (silent) {
        line.splitter.silence();
      } else if (ec) {
        if (!ended_) end(ec.message());
        break;
      }
      pairing_.expire(now);
    }
  }

  asio::awaitable<void> expire() {
    while (!ended_) {
      expiry_.expires_after(kExpiryCheck);
      auto [ec] = co_await expiry_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec || ended_) break;
      pairing_.expire(wall_micros());
    }
  }

  asio::strand<asio::any_io_executor> strand_;
  std::chrono::microseconds silence_;
  asio::steady_timer expiry_;
  modbus::RtuBusPairing pairing_;
  OnFrame on_frame_;
  OnEnd on_end_;
  std::vector<std::unique_ptr<Line>> lines_;
  bool ended_ = false;
};

Result<std::shared_ptr<BusMonitor>> BusMonitor::start(const asio::any_io_executor& executor,
                                                      const MonitorSettings& settings, OnFrame on_frame, OnEnd on_end) {
  auto strand = asio::make_strand(executor);
  auto impl = std::make_shared<Impl>(strand, settings, std::move(on_frame), std::move(on_end));
  if (!settings.tap) {
    auto port = open_serial_port_read_only(strand, settings.port, settings.line);
    if (!port) return fail(settings.port + ": " + port.error());
    impl->lines_.push_back(std::make_unique<Impl::Line>(std::move(*port), *impl, modbus::BusSource::unknown));
  } else {
    for (auto [path, source] : {std::pair{settings.port, modbus::BusSource::a}, {*settings.tap, modbus::BusSource::b}}) {
      auto port = open_serial_port(strand, path, settings.line);
      if (!port) return fail(path + ": " + port.error());
      impl->lines_.push_back(std::make_unique<Impl::Line>(std::move(*port), *impl, source));
    }
  }
  asio::dispatch(strand, [impl] { impl->run(); });
  return std::make_shared<BusMonitor>(impl);
}

void BusMonitor::stop() {
  auto impl = impl_;
  asio::dispatch(impl->strand_, [impl] { impl->end("stopped"); });
}

BusMonitor::~BusMonitor() { stop(); }

std::optional<std::string> latency_warning(const std::string& port) {
  std::error_code ec;
  auto device = std::filesystem::canonical(port, ec);
  if (ec) return std::nullopt;
  auto name = device.filename().string();
  auto timer_file = std::filesystem::path("/sys/bus/usb-serial/devices") / name / "latency_timer";
  std::ifstream in(timer_file);
  unsigned ms = 0;
  if (!(in >> ms) || ms <= 1) return std::nullopt;
  return "the adapter's latency timer is " + std::to_string(ms) +
         " ms: frames closer together than that are merged and response times are off by up to that much. "
         "Lower it with: echo 1 | sudo tee " +
         timer_file.string();
}

}  // namespace brimlet
