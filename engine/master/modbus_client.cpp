#include "engine/master/modbus_client.hpp"

#include <cmath>
#include <limits>

#include "engine/core/clock.hpp"
#include "engine/core/codec.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

enum class Area { coil, discrete, input, holding };

// Exact, case-sensitive; any other text reads holding registers.
Area area_of(const std::string& text) {
  if (text == "coil") return Area::coil;
  if (text == "discrete") return Area::discrete;
  if (text == "input") return Area::input;
  return Area::holding;
}

std::uint8_t read_function(Area area) {
  switch (area) {
    case Area::coil: return 1;
    case Area::discrete: return 2;
    case Area::input: return 4;
    case Area::holding: return 3;
  }
  return 3;
}

constexpr std::size_t kRenderedBits = 16;
constexpr std::size_t kRenderedWords = 8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

void ModbusClient::set_traffic_channel(TrafficSink::Sender sender) {
  std::lock_guard lock(traffic_mutex_);
  traffic_tx_.reset();
  traffic_tx_ = std::move(sender);
}

void ModbusClient::log_traffic(const char* direction, std::uint8_t function_code, std::uint16_t address,
                               std::string data, std::uint16_t length) {
  std::lock_guard lock(traffic_mutex_);
  if (!traffic_tx_) return;
  traffic_tx_->push(TrafficLogEntry{unix_millis(), direction, function_code, address, std::move(data), length});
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
  std::size_t i = 0;
  while (i < tags.size()) {
    // Group the run of tags of one area whose addresses lie within (or right after) the group so far.
    // Addresses are 16-bit: the arithmetic wraps, as the register addresses do.
    const std::uint16_t start = tags[i].address;
    auto end = static_cast<std::uint16_t>(start + words_for(tags[i].type));
    const Area area = area_of(tags[i].register_area);
    std::size_t j = i + 1;
    while (j < tags.size() && tags[j].register_area == tags[i].register_area && start <= tags[j].address &&
           tags[j].address <= end) {
      end = std::max(end, static_cast<std::uint16_t>(tags[j].address + words_for(tags[j].type)));
      ++j;
    }
    const auto quantity = static_cast<std::uint16_t>(end - start);
    const std::uint8_t function = read_function(area);
    log_traffic("TX", function, start, "count=" + std::to_string(quantity), quantity);

    bool ok = false;
    words.clear();
    if (area == Area::coil || area == Area::discrete) {
      // Separate awaits: g++ 12 mishandles co_await inside a conditional expression.
      modbus::Outcome<std::vector<bool>> outcome = modbus::Error{modbus::ErrorKind::protocol, {}};
      if (area == Area::coil) {
        outcome = co_await ctx_.read_coils(start, quantity);
      } else {
        outcome = co_await ctx_.read_discrete_inputs(start, quantity);
      }
      if ((ok = outcome.ok())) {
        for (bool bit : outcome.value()) words.push_back(bit ? 1 : 0);
        log_traffic("RX", function, start, render_bits(words, kRenderedBits), static_cast<std::uint16_t>(words.size()));
      }
    } else {
      modbus::Outcome<std::vector<std::uint16_t>> outcome = modbus::Error{modbus::ErrorKind::protocol, {}};
      if (area == Area::input) {
        outcome = co_await ctx_.read_input_registers(start, quantity);
      } else {
        outcome = co_await ctx_.read_holding_registers(start, quantity);
      }
      if ((ok = outcome.ok())) {
        words = std::move(outcome).value();
        log_traffic("RX", function, start, render_words(words, kRenderedWords), static_cast<std::uint16_t>(words.size()));
      }
    }

    for (std::size_t k = i; k < j; ++k) {
      const auto offset = static_cast<std::uint16_t>(tags[k].address - start);
      const std::size_t n = words_for(tags[k].type);
      if (!ok || offset + n > words.size()) {
        values.push_back(ModbusValue::float64(kNaN));
        continue;
      }
      auto decoded = parse_register(std::span(words).subspan(offset, n), tags[k].type, endianness_);
      values.push_back(ModbusValue::float64(decoded * tags[k].scale));
    }
    i = j;
  }
  co_return values;
}

asio::awaitable<std::optional<ProtocolError>> ModbusClient::write(const ModbusTag& tag, ModbusValue value) {
  auto guard = co_await request_lock_.lock();
  const double x = value.to_double();
  if (tag.register_area == "coil") {
    const bool on = x != 0;  // NaN counts as on
    log_traffic("TX", 5, tag.address, on ? "coil=ON" : "coil=OFF", 1);
    auto outcome = co_await ctx_.write_single_coil(tag.address, on);
    if (outcome.ok()) co_return std::nullopt;
    // Some devices implement only the multiple-coil write.
    log_traffic("TX", 15, tag.address, "(retry with FC0F)", 1);
    std::vector<bool> coils{on};
    outcome = co_await ctx_.write_multiple_coils(tag.address, std::move(coils));
    co_return write_error(tag, outcome);
  }

  auto words = value_to_words(tag.type, endianness_, x);
  if (words.size() == 1) {
    log_traffic("TX", 6, tag.address, render_word(words[0]), 1);
    auto outcome = co_await ctx_.write_single_register(tag.address, words[0]);
    co_return write_error(tag, outcome);
  }
  log_traffic("TX", 16, tag.address, render_words(words, words.size()), static_cast<std::uint16_t>(words.size()));
  auto outcome = co_await ctx_.write_multiple_registers(tag.address, std::move(words));
  co_return write_error(tag, outcome);
}

}  // namespace brimlet
