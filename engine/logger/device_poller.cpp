#include "engine/logger/device_poller.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/master/dial.hpp"
#include "engine/master/modbus_client.hpp"
#include "modbus/transport_tcp.hpp"

namespace brimlet {
namespace asio = boost::asio;
using asio::awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

awaitable<Result<modbus::Client>> open_tcp_device(const PollTarget& target) {
  auto executor = co_await asio::this_coro::executor;
  const auto limit = std::chrono::milliseconds(target.requests.timeout_ms);
  asio::ip::tcp::resolver resolver(executor);
  asio::steady_timer timer(executor, limit);
  auto resolved = co_await (resolver.async_resolve(target.host, std::to_string(target.port),
                                                   asio::as_tuple(asio::use_awaitable)) ||
                            timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (resolved.index() == 1) co_return fail(target.host + ": no address within " + std::to_string(limit.count()) + " ms");
  auto [resolve_error, endpoints] = std::get<0>(std::move(resolved));
  if (resolve_error) co_return fail(target.host + ": " + resolve_error.message());
  asio::ip::tcp::socket socket(executor);
  auto connected = co_await (asio::async_connect(socket, endpoints, asio::as_tuple(asio::use_awaitable)) ||
                             timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (connected.index() == 1) co_return fail("No connection within " + std::to_string(limit.count()) + " ms");
  if (auto error = std::get<0>(std::get<0>(connected))) co_return fail(error.message());
  socket.set_option(asio::ip::tcp::no_delay(true));
  co_return modbus::Client::tcp(modbus::make_tcp_stream(std::move(socket)), target.unit);
}

awaitable<Result<modbus::Client>> open_device(const PollTarget& target) {
  if (!target.serial) co_return co_await open_tcp_device(target);
  auto opened = co_await open_rtu(target.line, target.unit);
  if (auto* error = std::get_if<ProtocolError>(&opened)) co_return fail(error->message());
  co_return std::get<0>(std::move(opened));
}

// The decimals a scale can give ("0.1" one, "0.25" two), so that 234 x 0.1 is 23.4 and not the
// 23.400000000000002 a double makes of it.
int scale_decimals(double scale) {
  for (int decimals = 0; decimals < 10; ++decimals) {
    const double shifted = std::fabs(scale) * std::pow(10.0, decimals);
    if (std::fabs(shifted - std::round(shifted)) < 1e-9 * std::max(1.0, shifted)) return decimals;
  }
  return -1;
}

// A value as a number in the file: a float32 with the digits it has, a scaled integer with the digits
// its scale gives, null when it is not a number.
nlohmann::json plain_number(const ModbusTag& tag, const ModbusValue& value) {
  return value.visit([&tag](auto v) -> nlohmann::json {
    if constexpr (std::is_floating_point_v<decltype(v)>) {
      if (!std::isfinite(v)) return nullptr;
      if (tag.type == RegisterType::float32 && tag.scale == 1) return shortest_double(static_cast<float>(v));
      if (tag.type != RegisterType::float32 && tag.type != RegisterType::float64) {
        const int decimals = scale_decimals(tag.scale);
        if (decimals == 0 && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(std::llround(v));
        if (decimals > 0) {
          char text[64];
          std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
          return std::strtod(text, nullptr);
        }
      }
    }
    return v;
  });
}

LogRow row_of(const PollTarget& target, std::chrono::system_clock::time_point time, const TagReads& reads) {
  LogRow row{time, {}, {}, {}};
  for (std::size_t i = 0; i < target.tags.size(); ++i) {
    const bool read = i < reads.values.size() && !(i < reads.errors.size() && reads.errors[i]);
    row.values.push_back(read ? plain_number(target.tags[i], reads.values[i]) : nlohmann::json());
    if (i < reads.errors.size() && reads.errors[i]) {
      // Tags of one failed request share its reason: say it once, naming the first of them.
      if (i > 0 && reads.errors[i - 1] == reads.errors[i]) continue;
      if (!row.error.empty()) row.error += "; ";
      row.error += target.tags[i].name + ": " + *reads.errors[i];
    }
  }
  return row;
}

LogRow failed_row(const PollTarget& target, std::chrono::system_clock::time_point time, std::string reason) {
  return LogRow{time, std::vector<nlohmann::json>(target.tags.size()), std::move(reason), {}};
}

}  // namespace

awaitable<bool> poll_rows(const PollTarget& target, std::uint64_t count, TagRead read, RowSink sink,
                          const std::atomic<bool>& stop) {
  auto executor = co_await asio::this_coro::executor;
  bool all_read = true;
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t polls = 0; (count == 0 || polls < count) && !stop.load(); ++polls) {
    const auto time = std::chrono::system_clock::now();
    auto reads = co_await read();
    LogRow row = reads ? row_of(target, time, *reads) : failed_row(target, time, reads.error());
    if (!row.error.empty()) all_read = false;
    if (stop.load() || !sink(row)) break;
    if (count != 0 && polls + 1 == count) break;

    // The next slot on the fixed schedule; slots missed while the poll overran are skipped.
    next += target.every;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + (target.every - (now - next) % target.every);
    asio::steady_timer timer(executor, next);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return all_read;
}

awaitable<bool> poll_device(const PollTarget& target, std::uint64_t count, RowSink sink, const std::atomic<bool>& stop) {
  auto client = std::make_shared<std::optional<ModbusClient>>();
  TagRead read = [&target, client]() -> awaitable<Result<TagReads>> {
    if (!*client) {
      auto opened = co_await open_device(target);
      if (!opened) co_return fail("Connection failed: " + opened.error());
      Redial redial{[&target]() { return open_device(target); }, {}};
      client->emplace(std::move(*opened), target.requests, target.endianness, std::move(redial));
    }
    co_return co_await (*client)->read(target.tags);
  };
  const bool all_read = co_await poll_rows(target, count, std::move(read), std::move(sink), stop);
  if (*client) co_await (*client)->disconnect();
  co_return all_read;
}

}  // namespace brimlet
