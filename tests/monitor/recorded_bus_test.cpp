// A recorded bus played into a pseudo-terminal with the gaps of a real line, heard by the monitor:
// every frame must come out once, in order, classified as the table says.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/monitor/bus_monitor.hpp"
#include "engine/monitor/line_detect.hpp"
#include "modbus/crc.hpp"
#include "modbus/transport_serial.hpp"
#include "modbus/rtu_bus_splitter.hpp"

namespace brimlet {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes with_crc(Bytes frame) {
  auto crc = modbus::crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

struct Heard {
  const char* what;
  Bytes bytes;  // as written on the line
  const char* kind;
  bool crc_ok;
  int address;  // -1: none
  int count;    // -1: none
  const char* data;
  bool paired;  // an answer with a response time / a request that was answered
};

// What the bus carried, one write per entry; `gap` false writes the entry together with the one before.
struct Played {
  Heard heard;
  bool gap = true;
};

const Bytes kDeviceId = with_crc({1, 43, 14, 1, 1, 0, 0, 2, 0, 3, 'A', 'c', 'm', 1, 2, 'X', '1'});

std::vector<Played> recorded_bus() {
  Bytes corrupted = with_crc({1, 3, 0, 0, 0, 4});
  corrupted.back() ^= 0x5A;
  return {
      {{"read holding", with_crc({1, 3, 0, 0, 0, 2}), "request", true, 0, 2, "count=2", true}},
      {{"holding answer", with_crc({1, 3, 4, 0, 0xEB, 0, 1}), "response", true, 0, 2, R"(["0x00EB", "0x0001"])", true}},
      {{"read coils", with_crc({1, 1, 0, 10, 0, 3}), "request", true, 10, 3, "count=3", true}},
      {{"coils answer", with_crc({1, 1, 1, 0b101}), "response", true, 10, 3, "[1, 0, 1]", true}},
      {{"read inputs", with_crc({1, 2, 0, 0, 0, 9}), "request", true, 0, 9, "count=9", true}},
      {{"inputs answer", with_crc({1, 2, 2, 0xFF, 1}), "response", true, 0, 9, "[1, 1, 1, 1, 1, 1, 1, 1, 1]", true}},
      {{"read input registers", with_crc({2, 4, 0, 5, 0, 1}), "request", true, 5, 1, "count=1", true}},
      {{"input register answer", with_crc({2, 4, 2, 0x12, 0x34}), "response", true, 5, 1, R"(["0x1234"])", true}},
      {{"write coil", with_crc({1, 5, 0, 7, 0xFF, 0}), "request", true, 7, 1, "coil=ON", true}},
      {{"write coil echo", with_crc({1, 5, 0, 7, 0xFF, 0}), "response", true, 7, 1, "coil=ON", true}},
      {{"write register", with_crc({1, 6, 0, 1, 0, 3}), "request", true, 1, 1, "0x0003", true}},
      {{"write register echo", with_crc({1, 6, 0, 1, 0, 3}), "response", true, 1, 1, "0x0003", true}, false},
      {{"write coils", with_crc({1, 15, 0, 19, 0, 10, 2, 0xCD, 1}), "request", true, 19, 10,
        "[1, 0, 1, 1, 0, 0, 1, 1, 1, 0]", true}},
      {{"write coils answer", with_crc({1, 15, 0, 19, 0, 10}), "response", true, 19, 10, "count=10", true}},
      {{"write registers", with_crc({1, 16, 0, 1, 0, 2, 4, 0, 10, 1, 2}), "request", true, 1, 2,
        R"(["0x000A", "0x0102"])", true}},
      {{"write registers answer", with_crc({1, 16, 0, 1, 0, 2}), "response", true, 1, 2, "count=2", true}},
      {{"read/write registers", with_crc({1, 23, 0, 3, 0, 2, 0, 14, 0, 1, 2, 0, 0xFF}), "request", true, 3, 2,
        R"(count=2, write 0x000E ["0x00FF"])", true}},
      {{"read/write answer", with_crc({1, 23, 4, 0, 1, 0, 2}), "response", true, 3, 2, R"(["0x0001", "0x0002"])", true}},
      {{"device identification", with_crc({1, 43, 14, 1, 0}), "request", true, -1, -1, "device id code=1 object=0", true}},
      {{"device identification answer", kDeviceId, "response", true, -1, -1, R"(0="Acm" 1="X1")", true}},
      {{"read past the end", with_crc({1, 3, 0x10, 0, 0, 1}), "request", true, 0x1000, 1, "count=1", true}},
      {{"exception", with_crc({1, 0x83, 2}), "exception", true, 0x1000, -1, "IllegalDataAddress", true}},
      {{"bad CRC", corrupted, "request", false, -1, -1, nullptr, false}},
      {{"noise", {0xFF, 0x00, 0x55}, "noise", false, -1, -1, "FF 00 55", false}},
      {{"unanswered", with_crc({7, 3, 0, 0, 0, 1}), "request", true, 0, 1, "count=1", false}},
      {{"next poll", with_crc({1, 4, 0, 0, 0, 1}), "request", true, 0, 1, "count=1", true}},
      {{"next answer", with_crc({1, 4, 2, 0, 9}), "response", true, 0, 1, R"(["0x0009"])", true}},
  };
}

class Collected {
 public:
  void add(MonitorFrame&& frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
  }
  std::vector<MonitorFrame> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= n; });
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MonitorFrame> frames_;
};

TEST(RecordedBus, EveryFrameIsClassifiedOnceInOrder) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(::openpty(&master, &slave, path, nullptr, nullptr), 0);

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  Collected collected;
  MonitorSettings settings{path, std::nullopt, LineSettings{19200, 8, 1, RtuParity::none}, std::chrono::milliseconds(300)};
  auto monitor = BusMonitor::start(io.get_executor(), settings, [&](MonitorFrame&& f) { collected.add(std::move(f)); });
  ASSERT_TRUE(monitor) << monitor.error();
  std::thread loop([&io] { io.run(); });

  // 19200 baud: 3.5 characters are 2 ms. A slave answers after 15 ms and a master polls again after
  // 25: far more silence than the line needs, so that a busy machine that reads late still hears the
  // gaps.
  auto played = recorded_bus();
  for (std::size_t i = 0; i < played.size(); ++i) {
    Bytes chunk = played[i].heard.bytes;
    while (i + 1 < played.size() && !played[i + 1].gap) {
      ++i;
      chunk.insert(chunk.end(), played[i].heard.bytes.begin(), played[i].heard.bytes.end());
    }
    ASSERT_EQ(::write(master, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 25 : 15));
  }

  auto frames = collected.wait_for(played.size());
  (*monitor)->stop();
  work.reset();
  loop.join();
  ::close(master);
  ::close(slave);

  ASSERT_EQ(frames.size(), played.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& want = played[i].heard;
    const auto& got = frames[i];
    SCOPED_TRACE(want.what);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.crc_ok, want.crc_ok);
    EXPECT_EQ(got.address ? int(*got.address) : -1, want.address);
    EXPECT_EQ(got.count ? int(*got.count) : -1, want.count);
    if (want.data) {
      EXPECT_EQ(got.data, want.data);
    }
    if (got.kind == "request") {
      EXPECT_EQ(got.answered, want.paired);
    }
    if (got.kind == "response" || got.kind == "exception") {
      EXPECT_EQ(got.latency_us.has_value(), want.paired);
      if (got.latency_us) {
        EXPECT_LT(*got.latency_us, 200'000u);
      }
    }
    if (i > 0) {
      EXPECT_GE(got.time_us, frames[i - 1].time_us);
    }
  }
}

// The splitter fed one byte at a time finds the same frames as when fed whole writes.
TEST(RecordedBus, SplitterFedByteByByteFindsTheSameFrames) {
  for (const auto& played : recorded_bus()) {
    const auto& bytes = played.heard.bytes;
    std::vector<Bytes> out;
    modbus::RtuBusSplitter splitter([&](const modbus::SplitFrame& f) { out.emplace_back(f.bytes.begin(), f.bytes.end()); });
    for (auto b : bytes) splitter.push(std::span(&b, 1), 0);
    splitter.silence();
    SCOPED_TRACE(played.heard.what);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], bytes);
  }
}

// Passive detection settles on a setting only where valid frames are heard. (A pseudo-terminal has no
// speed of its own, so here the first candidate hears them; on noise alone none may be chosen.)
TEST(PassiveDetection, NeedsValidFramesAndNeverTransmits) {
  for (bool frames : {true, false}) {
    int master = -1, slave = -1;
    char path[128];
    ASSERT_EQ(::openpty(&master, &slave, path, nullptr, nullptr), 0);
    ASSERT_FALSE(modbus::set_raw_mode(slave));  // a fresh terminal would echo the bus back
    std::atomic<bool> done{false};
    std::thread bus([&] {
      const Bytes poll = with_crc({1, 3, 0, 0, 0, 2});
      const Bytes noise{0x13, 0x37, 0xFF, 0x00, 0x42, 0x99, 0x10};
      while (!done) {
        const Bytes& b = frames ? poll : noise;
        (void)!::write(master, b.data(), b.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    auto found = detect_line_passively(path, std::chrono::milliseconds(frames ? 200 : 20));
    done = true;
    bus.join();
    if (frames) {
      ASSERT_TRUE(found) << found.error();
    } else {
      ASSERT_FALSE(found);
      EXPECT_NE(found.error().find("no setting gave valid frames"), std::string::npos);
    }
    // Nothing came back towards the bus.
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace brimlet
