// Events of a busy slave delivered by the real executable to two interfaces at once: one that never
// reads and one that reads everything. The first costs bounded memory; the second loses nothing.

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modbus/client.hpp"
#include "modbus/transport_tcp.hpp"
#include "tests/app/brimlet_process.hpp"
#include "tests/support/address_sanitizer.hpp"

namespace brimlet {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

#if defined(BRIMLET_ADDRESS_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

long status_kb(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return -1;
}

std::uint16_t free_port() {
  net::io_context io;
  tcp::acceptor probe(io, {net::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

class Interface {
 public:
  Interface(const testing::Address& at, bool reads) : ws_(io_) {
    tcp::socket& socket = ws_.next_layer();
    socket.open(tcp::v4());
    // A reader that never reads should fill its buffers soon.
    if (!reads) socket.set_option(net::socket_base::receive_buffer_size(4096));
    socket.connect({net::ip::address_v4::loopback(), static_cast<std::uint16_t>(at.port)});
    ws_.handshake("127.0.0.1:" + std::to_string(at.port), "/ipc?token=" + at.token);
    if (reads) reader_ = std::thread([this] { read_all(); });
  }
  ~Interface() {
    boost::system::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    if (reader_.joinable()) reader_.join();
  }

  // Waits until `count` slave-log events arrived or were reported dropped, at most `limit`.
  void wait_for(std::uint64_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return slave_log_ + dropped_ >= count; });
  }
  std::uint64_t slave_log() {
    std::lock_guard lock(mutex_);
    return slave_log_;
  }
  std::uint64_t dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  void read_all() {
    beast::flat_buffer buffer;
    for (beast::error_code ec; !ec; buffer.consume(buffer.size())) {
      ws_.read(buffer, ec);
      if (ec) return;
      auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
      std::lock_guard lock(mutex_);
      for (const auto& e : frame.contains("events") ? frame["events"] : nlohmann::json::array({frame})) {
        if (e["event"] == "slave-log") ++slave_log_;
        if (e["event"] == "events-dropped") dropped_ += e["payload"]["count"].get<std::uint64_t>();
      }
      changed_.notify_all();
    }
  }

  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t slave_log_ = 0;
  std::uint64_t dropped_ = 0;
};

// Masters reading 10 registers back to back for `length`; the number of requests answered.
std::uint64_t poll_hard(std::uint16_t port, int masters, std::chrono::milliseconds length) {
  net::io_context io(1);
  std::vector<modbus::Client> clients;
  for (int i = 0; i < masters; ++i) {
    tcp::socket socket(io);
    socket.connect({net::ip::address_v4::loopback(), port});
    clients.push_back(modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), 1));
  }
  std::uint64_t answered = 0;
  const auto end = std::chrono::steady_clock::now() + length;
  for (auto& client : clients) {
    net::co_spawn(
        io,
        [&client, &answered, end]() -> net::awaitable<void> {
          while (std::chrono::steady_clock::now() < end) {
            auto words = co_await client.read_holding_registers(0, 10);
            answered += words.ok();
          }
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }
  io.run();
  return answered;
}

TEST(EventDeliveryTest, AnInterfaceThatNeverReadsCostsBoundedMemoryAndTheOtherLosesNothing) {
  if (kSanitized) GTEST_SKIP() << "resident memory under the sanitizers says nothing about the program's";
  char dir[] = "/tmp/brimlet-events-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  testing::Brimlet app({"--headless", "--data-dir", dir});
  auto line = app.first_line();
  ASSERT_TRUE(line);
  auto at = testing::parse_address(*line);
  ASSERT_TRUE(at) << *line;
  const std::uint16_t slave_port = free_port();
  ASSERT_EQ(testing::post(*at, "slave_start",
                          R"({"config":{"bind_addr":"127.0.0.1","port":)" + std::to_string(slave_port) +
                              R"(,"register_count":100}})")
                .first,
            200);

  std::uint64_t answered = 0;
  long peak_kb = 0;
  {
    Interface stalled(*at, false);
    Interface reading(*at, true);
    answered = poll_hard(slave_port, 8, 4s);
    // Every request answered is one slave-log line on its way to the reader.
    reading.wait_for(answered, 20s);
    EXPECT_EQ(reading.slave_log(), answered);
    EXPECT_EQ(reading.dropped(), 0u);
    peak_kb = status_kb(app.pid(), "VmHWM:");
  }
  EXPECT_GT(answered, 10000u);
  // About 7 MB at start here; before the bounds, the stalled connection took 6 MB a second of such load.
  EXPECT_LT(peak_kb, 16 * 1024) << "after " << answered << " requests";
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brimlet
