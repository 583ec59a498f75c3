#include "engine/capture/traffic_capture.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/core/dev_log.hpp"
#include "modbus/rtu_bus_splitter.hpp"
#include "modbus/transport_tcp.hpp"

namespace brimlet {
namespace {

// Packets gather in the file's buffer and go to the system once a second: a crash loses at most the
// last second, and a busy slave pays no system call per packet.
constexpr auto kFlushEvery = std::chrono::seconds(1);

struct Capture {
  std::mutex mutex;
  std::unique_ptr<PcapngWriter> writer;
  std::string error;
  // Read without the lock on every chunk of traffic: the cost of an observer while nothing is captured.
  std::atomic<bool> running{false};
  std::condition_variable stopped;
  std::thread flusher;

  // At the process's end, a capture still running is flushed and closed.
  ~Capture() {
    {
      std::lock_guard lock(mutex);
      running = false;
      writer.reset();
    }
    stopped.notify_all();
    if (flusher.joinable()) flusher.join();
  }
};

Capture& capture() {
  static Capture instance;
  return instance;
}

std::uint64_t now_us() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// Runs `write` on the writer while a capture runs; a failed write ends the capture.
template <class Write>
void record(Write&& write) {
  auto& c = capture();
  if (!c.running.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(c.mutex);
  if (!c.writer) return;
  if (auto written = write(*c.writer); !written) {
    dev_log("Capture stopped: ", written.error());
    c.error = written.error();
    c.writer.reset();
    c.running = false;
  }
}

// An IPv4 address in host order; IPv6 loopback and IPv4-mapped addresses as their IPv4 forms.
std::optional<std::uint32_t> ipv4(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_uint();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint();
  if (v6.is_loopback()) return boost::asio::ip::address_v4::loopback().to_uint();
  return std::nullopt;
}

}  // namespace

Status start_capture(const std::filesystem::path& path, std::uint64_t rotate_bytes) {
  auto& c = capture();
  std::lock_guard lock(c.mutex);
  if (c.writer) return fail("a capture is already running: " + c.writer->current_file().string());
  auto created = PcapngWriter::create(path, rotate_bytes);
  if (!created) return fail(created.error());
  c.writer = std::move(*created);
  c.writer->set_flush_each_packet(false);
  c.error.clear();
  c.running = true;
  if (c.flusher.joinable()) c.flusher.join();  // of a capture that ended by a failed write
  c.flusher = std::thread([&c] {
    std::unique_lock lock(c.mutex);
    while (c.writer) {
      c.stopped.wait_for(lock, kFlushEvery);
      if (!c.writer) break;
      if (auto flushed = c.writer->flush(); !flushed) {
        dev_log("Capture stopped: ", flushed.error());
        c.error = flushed.error();
        c.writer.reset();
        c.running = false;
      }
    }
  });
  return success();
}

void stop_capture() {
  auto& c = capture();
  std::thread flusher;
  {
    std::lock_guard lock(c.mutex);
    c.running = false;
    c.writer.reset();  // flushes and closes the file
    flusher = std::move(c.flusher);
  }
  c.stopped.notify_all();
  if (flusher.joinable()) flusher.join();
}

std::optional<std::filesystem::path> capture_file() {
  auto& c = capture();
  std::lock_guard lock(c.mutex);
  if (!c.writer) return std::nullopt;
  return c.writer->current_file();
}

std::string take_capture_error() {
  auto& c = capture();
  std::lock_guard lock(c.mutex);
  return std::exchange(c.error, {});
}

modbus::StreamObserver capture_tcp(const boost::asio::ip::tcp::endpoint& local,
                                   const boost::asio::ip::tcp::endpoint& remote,
                                   std::shared_ptr<RecentTraffic> recent) {
  auto local_ip = ipv4(local.address());
  auto remote_ip = ipv4(remote.address());
  if (!local_ip || !remote_ip) return {};  // only IPv4 packets are written
  const TcpEndpoints inbound{*remote_ip, remote.port(), *local_ip, local.port()};
  const TcpEndpoints outbound{*local_ip, local.port(), *remote_ip, remote.port()};
  return [inbound, outbound, recent](modbus::StreamFlow flow, std::span<const std::uint8_t> bytes) {
    // Every served connection is watched: without a capture, reading the clock would be all it costs.
    if (!recent && !capture().running.load(std::memory_order_relaxed)) return;
    const bool received = flow == modbus::StreamFlow::received;
    const auto& endpoints = received ? inbound : outbound;
    const auto direction = received ? CaptureDirection::inbound : CaptureDirection::outbound;
    const auto time = now_us();
    if (recent) recent->add_tcp(time, endpoints, bytes, direction);
    record([&](PcapngWriter& writer) { return writer.write_tcp(time, endpoints, bytes, direction); });
  };
}

modbus::ConnectionObserver capture_tcp_connections() {
  return [](const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote) {
    return capture_tcp(local, remote);
  };
}

modbus::StreamObserver capture_rtu(std::shared_ptr<RecentTraffic> recent) {
  // Received bytes come in pieces of any size; the splitter makes frames of them. Sending means the
  // line was quiet before, so whatever was received ends there.
  auto splitter = std::make_shared<modbus::RtuBusSplitter>([recent](const modbus::SplitFrame& frame) {
    if (recent) recent->add_rtu(frame.first_byte_us, frame.bytes, CaptureDirection::inbound);
    record([&](PcapngWriter& writer) {
      return writer.write_rtu(frame.first_byte_us, frame.bytes, CaptureDirection::inbound);
    });
  });
  return [splitter, recent](modbus::StreamFlow flow, std::span<const std::uint8_t> bytes) {
    if (!recent && !capture().running.load(std::memory_order_relaxed)) return;
    const auto time = now_us();
    if (flow == modbus::StreamFlow::received) {
      splitter->push(bytes, time);
      return;
    }
    splitter->silence();
    if (recent) recent->add_rtu(time, bytes, CaptureDirection::outbound);
    record([&](PcapngWriter& writer) { return writer.write_rtu(time, bytes, CaptureDirection::outbound); });
  };
}

std::unique_ptr<modbus::ByteStream> captured_tcp_stream(boost::asio::ip::tcp::socket socket,
                                                        std::shared_ptr<RecentTraffic> recent) {
  boost::system::error_code local_ec, remote_ec;
  auto local = socket.local_endpoint(local_ec);
  auto remote = socket.remote_endpoint(remote_ec);
  modbus::StreamObserver observer;
  if (!local_ec && !remote_ec) observer = capture_tcp(local, remote, std::move(recent));
  return modbus::observe_stream(modbus::make_tcp_stream(std::move(socket)), std::move(observer));
}

std::unique_ptr<modbus::ByteStream> captured_rtu_stream(std::unique_ptr<modbus::ByteStream> stream,
                                                        std::shared_ptr<RecentTraffic> recent) {
  return modbus::observe_stream(std::move(stream), capture_rtu(std::move(recent)));
}

}  // namespace brimlet
