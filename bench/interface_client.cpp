#include "interface_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <string_view>

#include "bench_support.hpp"

namespace brimlet::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

std::uint64_t count(std::string_view text, std::string_view needle) {
  std::uint64_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The counts of the events-dropped reports in one frame.
std::uint64_t dropped_in(std::string_view text) {
  constexpr std::string_view key = R"("event":"events-dropped","payload":{"count":)";
  std::uint64_t n = 0;
  for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
    n += std::strtoull(text.data() + at + key.size(), nullptr, 10);
  return n;
}

}  // namespace

struct InterfaceClients::Client {
  Client(unsigned short port, bool reads) : ws(io) {
    net::ip::tcp::resolver resolver(io);
    net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ipc?token=" + std::string(EngineProcess::kToken));
    if (reads) reader = std::thread([this] { read_all(); });
  }
  ~Client() {
    boost::system::error_code ignored;
    ws.next_layer().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    if (reader.joinable()) reader.join();
  }

  void read_all() {
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return;
      const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
      events += count(text, R"({"event":"slave-log")");
      dropped += dropped_in(text);
      buffer.consume(buffer.size());
    }
  }

  net::io_context io;
  websocket::stream<net::ip::tcp::socket> ws;
  std::thread reader;
  std::atomic<std::uint64_t> events{0};
  std::atomic<std::uint64_t> dropped{0};
};

InterfaceClients::InterfaceClients(unsigned short http_port, int reading, int stalled) {
  for (int i = 0; i < reading; ++i) readers_.push_back(std::make_unique<Client>(http_port, true));
  for (int i = 0; i < stalled; ++i) stalled_.push_back(std::make_unique<Client>(http_port, false));
}

InterfaceClients::~InterfaceClients() = default;

std::uint64_t InterfaceClients::slave_log_events() const {
  std::uint64_t n = 0;
  for (const auto& c : readers_) n += c->events;
  return n;
}

std::uint64_t InterfaceClients::dropped_events() const {
  std::uint64_t n = 0;
  for (const auto& c : readers_) n += c->dropped;
  return n;
}

bool InterfaceClients::wait_for(std::uint64_t events, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (const auto& c : readers_) {
    while (c->events + c->dropped < events) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

}  // namespace brimlet::bench
