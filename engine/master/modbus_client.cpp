#include "engine/master/modbus_client.hpp"

#include <cmath>
#include <limits>

#include "engine/core/clock.hpp"
#include "engine/core/codec.hpp"
#include "engine/core/protocol_error.hpp"
#include "engine/master/read_plan.hpp"
#include "engine/master/tag_value.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kRenderedBytes = 32;
// While a dead connection cannot be opened again, polls fail at once in between attempts instead of
// knocking on the device (and filling the connection events) every tick.
constexpr auto kRedialSpacing = std::chrono::seconds(1);

const char* kLost = "Connection lost: ";

// What the "RX" entry of a failed request says.
template <class T>
std::string failure_text(const modbus::Outcome<T>& outcome) {
  if (outcome.is_exception()) return "Exception: " + modbus::exception_name(outcome.exception());
  const auto& error = outcome.error();
  switch (error.kind) {
    case modbus::ErrorKind::timeout:
      return "Timeout: " + error.text;
    case modbus::ErrorKind::transport:
      return kLost + error.text;
    case modbus::ErrorKind::protocol:
      break;
  }
  return "Protocol error: " + error.text;
}

Status write_error(const ModbusTag& tag, const modbus::Outcome<modbus::Done>& outcome) {
  if (outcome.ok()) return success();
  if (outcome.is_exception())
    return fail(ProtocolError::write_failed("Device rejected write (" + modbus::exception_name(outcome.exception()) +
                                            ") \u2014 device may not support writes")
                    .display());
  if (outcome.error().kind == modbus::ErrorKind::timeout)
    return fail(ProtocolError::timeout("Write timeout for tag '" + tag.name + "'").display());
  return fail(ProtocolError::write_failed(outcome.error().text).display());
}

}  // namespace

ModbusClient::ModbusClient(modbus::Client ctx, std::chrono::milliseconds timeout, Endianness endianness, Redial redial)
    : ctx_(std::move(ctx)), timeout_(timeout), endianness_(endianness), redial_(std::move(redial)) {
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

template <class T>
void ModbusClient::note_failure(std::uint8_t function_code, std::uint16_t address, const modbus::Outcome<T>& outcome) {
  log_traffic(
      "RX", function_code, address, [&] { return failure_text(outcome); }, 0);
  if (outcome.is_exception()) return;
  // A timeout leaves the connection usable; a failed stream, or an answer that could not be framed
  // (which closes it), does not.
  const auto& error = outcome.error();
  if (error.kind != modbus::ErrorKind::transport && ctx_.is_open()) return;
  ctx_.close();
  dead_reason_ = error.text;
  last_redial_.reset();  // the next request tries at once
  dead_.store(true);
  if (redial_.lost) redial_.lost(error.text);
}

asio::awaitable<std::optional<std::string>> ModbusClient::revive() {
  if (!dead_.load()) co_return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (!redial_.open || (last_redial_ && now - *last_redial_ < kRedialSpacing)) co_return kLost + dead_reason_;
  last_redial_ = now;
  auto opened = co_await redial_.open();
  if (!opened) {
    dead_reason_ = opened.error();
    co_return kLost + dead_reason_;
  }
  const auto unit = ctx_.unit();  // the bus scan may have moved it
  ctx_ = std::move(*opened);
  ctx_.set_unit(unit);
  ctx_.set_timeout(timeout_);
  dead_.store(false);
  co_return std::nullopt;
}

asio::awaitable<void> ModbusClient::disconnect() {
  auto guard = co_await request_lock_.lock();
  ctx_.close();
}

asio::awaitable<Result<ReadValues>> ModbusClient::read(const std::vector<ModbusTag>& tags) {
  auto guard = co_await request_lock_.lock();
  if (tags.empty()) co_return ReadValues{};
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  ReadValues values;
  values.reserve(tags.size());
  std::vector<std::uint16_t> words;
  for (const auto& group : plan_reads(tags)) {
    if (dead_.load()) {  // an earlier group lost the connection: nothing more is sent this time
      fail_group(group, values);
      continue;
    }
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
      } else {
        note_failure(function, group.start, outcome);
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
      } else {
        note_failure(function, group.start, outcome);
      }
    }
    if (ok) {
      decode_group(tags, group, words, endianness_, values);
    } else {
      fail_group(group, values);
    }
  }
  co_return values;
}

asio::awaitable<Status> ModbusClient::write(const ModbusTag& tag, ModbusValue value) {
  auto guard = co_await request_lock_.lock();
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  const double x = value.to_double();
  if (tag.register_area == "coil") {
    const bool on = x != 0;  // NaN counts as on
    log_traffic(
        "TX", 5, tag.address, [on] { return std::string(on ? "coil=ON" : "coil=OFF"); }, 1);
    auto outcome = co_await ctx_.write_single_coil(tag.address, on);
    if (outcome.ok()) co_return success();
    note_failure(5, tag.address, outcome);
    if (dead_.load()) co_return write_error(tag, outcome);
    // Some devices implement only the multiple-coil write.
    log_traffic(
        "TX", 15, tag.address, [] { return std::string("(retry with FC0F)"); }, 1);
    std::vector<bool> coils{on};
    outcome = co_await ctx_.write_multiple_coils(tag.address, std::move(coils));
    if (!outcome.ok()) note_failure(15, tag.address, outcome);
    co_return write_error(tag, outcome);
  }

  auto encoded = write_words(tag, endianness_, value);
  if (!encoded) co_return fail(encoded.error());
  auto words = std::move(encoded).value();
  const std::uint8_t function = words.size() == 1 ? 6 : 16;
  modbus::Outcome<modbus::Done> outcome = modbus::Error{modbus::ErrorKind::protocol, {}};
  if (function == 6) {
    log_traffic(
        "TX", 6, tag.address, [&] { return render_word(words[0]); }, 1);
    outcome = co_await ctx_.write_single_register(tag.address, words[0]);
  } else {
    log_traffic(
        "TX", 16, tag.address, [&] { return render_words(words, words.size()); },
        static_cast<std::uint16_t>(words.size()));
    outcome = co_await ctx_.write_multiple_registers(tag.address, std::move(words));
  }
  if (!outcome.ok()) note_failure(function, tag.address, outcome);
  co_return write_error(tag, outcome);
}

asio::awaitable<Result<OtherAnswer>> ModbusClient::exchange(modbus::OtherRequest request, std::uint16_t address,
                                                            AnswerCheck check) {
  auto guard = co_await request_lock_.lock();
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  const std::uint8_t function = request.function;
  log_traffic(
      "TX", function, address, [&] { return render_bytes(request.data, kRenderedBytes); },
      static_cast<std::uint16_t>(request.data.size()));
  auto outcome = co_await ctx_.call(request);
  if (!outcome.ok()) {
    note_failure(function, address, outcome);
    if (outcome.is_exception()) co_return OtherAnswer{function, {}, outcome.exception()};
    co_return fail(failure_text(outcome));
  }
  const auto* answer = std::get_if<modbus::OtherResponse>(&outcome.value());
  std::optional<std::string> refused;
  if (answer == nullptr) {
    refused = "answer of an unexpected kind";
  } else if (check) {
    refused = check(answer->data);
  }
  if (refused) {
    log_traffic(
        "RX", function, address, [&] { return "Protocol error: " + *refused; }, 0);
    co_return fail("Protocol error: " + *refused);
  }
  log_traffic(
      "RX", function, address, [&] { return render_bytes(answer->data, kRenderedBytes); },
      static_cast<std::uint16_t>(answer->data.size()));
  co_return OtherAnswer{answer->function, answer->data, std::nullopt};
}

}  // namespace brimlet
