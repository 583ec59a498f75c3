#include "engine/master/modbus_client.hpp"

#include <cmath>
#include <limits>

#include "engine/core/clock.hpp"
#include "engine/core/codec.hpp"
#include "engine/master/read_plan.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kRenderedBits = 16;
constexpr std::size_t kRenderedWords = 8;

std::optional<ProtocolError> write_error(const ModbusTag& tag, const modbus::Outcome<modbus::Done>& outcome) {
  if (outcome.ok()) return std::nullopt;
  if (outcome.is_exception())
    return ProtocolError::write_failed("Device rejected write (" + modbus::exception_name(outcome.exception()) +
                                       ") \u2014 device may not support writes");
  if (outcome.error().kind == modbus::ErrorKind::timeout)
    return ProtocolError::timeout("Write timeout for tag '" + tag.name + "'");
  return ProtocolError::write_failed(outcome.error().text);
}

}  // namespace

ModbusClient::ModbusClient(modbus::Client ctx, std::chrono::milliseconds timeout, Endianness endianness)
    : ctx_(std::move(ctx)), timeout_(timeout), endianness_(endianness) {
  ctx_.set_timeout(timeout_);
}

void ModbusClient::set_traffic_channel(TrafficSink::Sender sender, std::function<bool()> wanted) {
  std::lock_guard lock(traffic_mutex_);
  traffic_tx_.reset();
  traffic_tx_ = std::move(sender);
  traffic_wanted_ = std::move(wanted);
}

template <class Render>
void ModbusClient::log_traffic(const char* direction, std::uint8_t function_code, std::uint16_t address,
                               const Render& render, std::uint16_t length) {
  std::lock_guard lock(traffic_mutex_);
  if (!traffic_tx_ || !traffic_wanted_()) return;
  traffic_tx_->push(TrafficLogEntry{unix_millis(), direction, function_code, address, render(), length});
}

asio::awaitable<std::optional<ProtocolError>> ModbusClient::disconnect() {
  auto guard = co_await request_lock_.lock();
  ctx_.close();
  co_return std::nullopt;
}

asio::awaitable<ReadValues> ModbusClient::read(const std::vector<ModbusTag>& tags) {
  auto guard = co_await request_lock_.lock();
  ReadValues values;
  values.reserve(tags.size());
  std::vector<std::uint16_t> words;
  for (const auto& group : plan_reads(tags)) {
    const std::uint8_t function = read_function(group.area);
    log_traffic(
        "TX", function, group.start, [&] { return "count=" + std::to_string(group.quantity); }, group.quantity);
    words.clear();
    bool ok = false;
    if (group.area == ReadArea::coil || group.area == ReadArea::discrete) {
      // Separate awaits: g++ 12 mishandles co_await inside a conditional expression.
      modbus::Outcome<std::vector<bool>> outcome = modbus::Error{modbus::ErrorKind::protocol, {}};
      if (group.area == ReadArea::coil) {
        outcome = co_await ctx_.read_coils(group.start, group.quantity);
      } else {
        outcome = co_await ctx_.read_discrete_inputs(group.start, group.quantity);
      }
      if ((ok = outcome.ok())) {
        for (bool bit : outcome.value()) words.push_back(bit ? 1 : 0);
        log_traffic(
            "RX", function, group.start, [&] { return render_bits(words, kRenderedBits); },
            static_cast<std::uint16_t>(words.size()));
      }
    } else {
      modbus::Outcome<std::vector<std::uint16_t>> outcome = modbus::Error{modbus::ErrorKind::protocol, {}};
      if (group.area == ReadArea::input) {
        outcome = co_await ctx_.read_input_registers(group.start, group.quantity);
      } else {
        outcome = co_await ctx_.read_holding_registers(group.start, group.quantity);
      }
      if ((ok = outcome.ok())) {
        words = std::move(outcome).value();
        log_traffic(
            "RX", function, group.start, [&] { return render_words(words, kRenderedWords); },
            static_cast<std::uint16_t>(words.size()));
      }
    }
    if (ok) {
      decode_group(tags, group, words, endianness_, values);
    } else {
      fail_group(group, values);  // nothing is logged for a failed request
    }
  }
  co_return values;
}

asio::awaitable<std::optional<ProtocolError>> ModbusClient::write(const ModbusTag& tag, ModbusValue value) {
  auto guard = co_await request_lock_.lock();
  const double x = value.to_double();
  if (tag.register_area == "coil") {
    const bool on = x != 0;  // NaN counts as on
    log_traffic(
        "TX", 5, tag.address, [on] { return std::string(on ? "coil=ON" : "coil=OFF"); }, 1);
    auto outcome = co_await ctx_.write_single_coil(tag.address, on);
    if (outcome.ok()) co_return std::nullopt;
    // Some devices implement only the multiple-coil write.
    log_traffic(
        "TX", 15, tag.address, [] { return std::string("(retry with FC0F)"); }, 1);
    std::vector<bool> coils{on};
    outcome = co_await ctx_.write_multiple_coils(tag.address, std::move(coils));
    co_return write_error(tag, outcome);
  }

  auto words = value_to_words(tag.type, endianness_, x);
  if (words.size() == 1) {
    log_traffic(
        "TX", 6, tag.address, [&] { return render_word(words[0]); }, 1);
    auto outcome = co_await ctx_.write_single_register(tag.address, words[0]);
    co_return write_error(tag, outcome);
  }
  log_traffic(
      "TX", 16, tag.address, [&] { return render_words(words, words.size()); },
      static_cast<std::uint16_t>(words.size()));
  auto outcome = co_await ctx_.write_multiple_registers(tag.address, std::move(words));
  co_return write_error(tag, outcome);
}

}  // namespace brimlet
