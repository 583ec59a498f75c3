// read_tags of the default read blocks' 18 float32 tags (one request of 36 registers at 2999) against
// the libmodbus slave: through the engine's command table in this process, and end to end through the
// WebSocket wire of `brimlet --headless`, each beside a libmodbus client reading the same 36 registers
// from the same slave, in alternating rounds. Also the engine time of grouping and decoding 10,000 tags.
//
//   brimlet_read_tags_bench [--reads N] [--part engine|wire|decode|all]
//
// The slave program inherits this process's CPU affinity: `taskset -c 0 brimlet_read_tags_bench` pins
// every end (the brimlet process too).

#include <modbus.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "engine/engine.hpp"
#include "engine/master/read_plan.hpp"

namespace {

using namespace brimlet;
using nlohmann::json;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr int kRounds = 10;
constexpr std::uint16_t kFirstAddress = 2999;

// The six default read blocks: Voltage 2999 x3, Current 3005 x3, Power 3011 x3, Power Quality 3017 x4,
// Temperature 3025 x1, Energy 3027 x4, all float32.
json default_tags() {
  json tags = json::array();
  const std::pair<int, int> blocks[] = {{2999, 3}, {3005, 3}, {3011, 3}, {3017, 4}, {3025, 1}, {3027, 4}};
  for (auto [start, count] : blocks)
    for (int i = 0; i < count; ++i)
      tags.push_back({{"name", "t" + std::to_string(start + 2 * i)}, {"address", start + 2 * i}, {"type", "float32"}});
  return tags;
}

// A slave program with enough registers for the default blocks.
struct Peer {
  Peer() {
    int out = -1;
    pid = bench::spawn({BRIMLET_LIBMODBUS_PEER, "tcp-server", "0", "4000"}, out);
    const std::string line = bench::read_line(out);
    close(out);
    if (line.rfind("port ", 0) != 0) throw std::runtime_error("the libmodbus slave did not start: " + line);
    port = static_cast<unsigned short>(std::stoi(line.substr(5)));
  }
  ~Peer() { bench::stop(pid); }
  pid_t pid = -1;
  unsigned short port = 0;
};

bench::Summary timed(int count, const std::function<void()>& once) {
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto start = bench::now_ns();
    once();
    samples.push_back(bench::now_ns() - start);
  }
  return bench::summarise(samples);
}

// Alternating rounds of two contenders; prints both summaries and the ratio of the medians.
void compare(const char* title, int reads, const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::vector<std::int64_t> a_all, b_all;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < reads / kRounds; ++i) {
      auto s = bench::now_ns();
      ours();
      a_all.push_back(bench::now_ns() - s);
      s = bench::now_ns();
      theirs();
      b_all.push_back(bench::now_ns() - s);
    }
  }
  auto a = bench::summarise(a_all), b = bench::summarise(b_all);
  std::printf("%-28s brimlet median %7.1f us  p99 %7.1f us | libmodbus median %7.1f us  p99 %7.1f us | ratio %.2f\n",
              title, a.median_us, a.p99_us, b.median_us, b.p99_us, a.median_us / b.median_us);
}

// The engine in this process, run by this thread: invoke, then run the io_context until the reply.
class InProcessEngine {
 public:
  InProcessEngine() : engine_(io_.get_executor(), events_) { engine_.register_commands(table_); }

  Reply call(const std::string& name, json args) {
    std::optional<Reply> reply;
    table_.invoke(name, std::move(args), [&](Reply r) { reply = std::move(r); });
    io_.restart();
    while (!reply) io_.run_one();
    return *reply;
  }

 private:
  boost::asio::io_context io_{1};
  EventBus events_;
  Engine engine_;
  CommandTable table_;
};

// `brimlet --headless` and one WebSocket connection to it.
class WireEngine {
 public:
  WireEngine() {
    const std::string port = std::to_string(process_.http_port());
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", port));
    ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    ws_.handshake("127.0.0.1:" + port, "/ipc?token=" + std::string(bench::EngineProcess::kToken));
    ws_.text(true);
  }
  ~WireEngine() {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }

  // Sends one prepared command frame and waits for its reply.
  json call_frame(const std::string& frame) {
    ws_.write(boost::asio::buffer(frame));
    for (;;) {
      buffer_.clear();
      ws_.read(buffer_);
      auto reply = json::parse(beast::buffers_to_string(buffer_.data()));
      if (reply.contains("id")) return reply;  // skip events
    }
  }

 private:
  bench::EngineProcess process_;
  boost::asio::io_context io_;
  websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  beast::flat_buffer buffer_;
};

void check(const Reply& reply) {
  if (reply.status != Reply::Status::ok) throw std::runtime_error(reply.error);
}

}  // namespace

int main(int argc, char** argv) try {
  const int reads = std::stoi(bench::option(argc, argv, "--reads", "5000"));
  const std::string part = bench::option(argc, argv, "--part", "all");
  auto wanted = [&](const char* name) { return part == "all" || part == name; };
  Peer peer;
  const json tags = default_tags();
  const json config = {{"ip", "127.0.0.1"}, {"port", peer.port}};

  modbus_t* ctx = modbus_new_tcp("127.0.0.1", peer.port);
  if (modbus_connect(ctx) != 0) throw std::runtime_error("libmodbus cannot connect");
  std::uint16_t words[36];
  auto libmodbus_read = [&] {
    if (modbus_read_registers(ctx, kFirstAddress, 36, words) != 36) throw std::runtime_error("libmodbus read failed");
  };

  if (wanted("engine")) {
    InProcessEngine engine;
    check(engine.call("connect", {{"config", config}}));
    const json args = {{"tags", tags}};
    auto engine_read = [&] {
      auto reply = engine.call("read_tags", args);
      if (reply.status != Reply::Status::ok || reply.value.size() != 18 || reply.value[0]["Float64"].is_null())
        throw std::runtime_error("read_tags failed");
    };
    for (int i = 0; i < 500; ++i) engine_read(), libmodbus_read();
    compare("read_tags, engine", reads, engine_read, libmodbus_read);
  }
  if (wanted("wire")) {
    WireEngine engine;
    engine.call_frame(json{{"id", 0}, {"cmd", "connect"}, {"args", {{"config", config}}}}.dump());
    const std::string frame = json{{"id", 1}, {"cmd", "read_tags"}, {"args", {{"tags", tags}}}}.dump();
    auto wire_read = [&] {
      auto reply = engine.call_frame(frame);
      if (!reply.contains("ok") || reply["ok"].size() != 18) throw std::runtime_error("read_tags over the wire failed");
    };
    for (int i = 0; i < 500; ++i) wire_read(), libmodbus_read();
    compare("read_tags, WebSocket wire", reads, wire_read, libmodbus_read);
  }
  modbus_close(ctx);
  modbus_free(ctx);

  if (!wanted("decode")) return 0;
  // Grouping and decoding only: 10,000 tags in 500 runs of adjacent registers, with their answers.
  std::vector<ModbusTag> many;
  for (int i = 0; i < 10000; ++i) {
    ModbusTag t;
    t.name = "t" + std::to_string(i);
    t.type = i % 2 ? RegisterType::float32 : RegisterType::uint16;
    t.address = static_cast<std::uint16_t>((i / 20) * 100 + (i % 20) * 2);
    many.push_back(std::move(t));
  }
  std::vector<std::uint16_t> answer(125, 0x3F80);
  std::vector<ModbusValue> values;
  values.reserve(many.size());
  auto cost = timed(200, [&] {
    values.clear();
    for (const auto& group : plan_reads(many)) decode_group(many, group, answer, Endianness::big, values);
  });
  std::printf("%-28s median %7.1f us  p99 %7.1f us (10,000 tags)\n", "grouping and decoding", cost.median_us,
              cost.p99_us);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "brimlet_read_tags_bench: %s\n", e.what());
  return 1;
}
