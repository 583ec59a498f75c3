#include "engine/master/modbus_client.hpp"

#include <cmath>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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

// What the "RX" entry of a failed request says, and the reason read_tags gives for its tags.
std::string failure_text(const modbus::Outcome<modbus::Response>& outcome) {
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

Status write_error(const ModbusTag& tag, const modbus::Outcome<modbus::Response>& outcome) {
  if (outcome.ok()) return success();
  if (outcome.is_exception())
    return fail(ProtocolError::write_failed("Device rejected write (" + modbus::exception_name(outcome.exception()) +
                                            ") \u2014 device may not support writes")
                    .display());
  if (outcome.error().kind == modbus::ErrorKind::timeout)
    return fail(ProtocolError::timeout("Write timeout for tag '" + tag.name + "'").display());
  return fail(ProtocolError::write_failed(outcome.error().text).display());
}

bool worth_retrying(const modbus::Outcome<modbus::Response>& outcome) {
  return outcome.is_error() && outcome.error().kind != modbus::ErrorKind::transport;
}

modbus::Request read_request(const ReadGroup& group) {
  const auto function = static_cast<modbus::FunctionCode>(read_function(group.area));
  if (group.area == ReadArea::coil || group.area == ReadArea::discrete)
    return modbus::ReadBits{function, group.start, group.quantity};
  return modbus::ReadRegisters{function, group.start, group.quantity};
}

// The items of a read answer as words (bits as 0 or 1).
void words_of(const modbus::Response& response, std::vector<std::uint16_t>& words) {
  words.clear();
  if (const auto* bits = std::get_if<modbus::ReadBitsResponse>(&response)) {
    for (std::size_t i = 0; i < bits->values.size(); ++i) words.push_back(bits->values[i] ? 1 : 0);
  } else if (const auto* registers = std::get_if<modbus::ReadRegistersResponse>(&response)) {
    words.assign(registers->values.begin(), registers->values.end());
  }
}

void fail_tags(const ReadGroup& group, const std::string& reason, TagReads& out) {
  fail_group(group, out.values);
  for (std::size_t k = group.first; k < group.last; ++k) out.errors.emplace_back(reason);
}

}  // namespace

ModbusClient::ModbusClient(modbus::Client ctx, RequestSettings settings, Endianness endianness, Redial redial)
    : ctx_(std::move(ctx)), settings_(settings), endianness_(endianness), redial_(std::move(redial)) {
  ctx_.set_timeout(std::chrono::milliseconds(settings_.timeout_ms));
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

void ModbusClient::note_failure(std::uint8_t function_code, std::uint16_t address,
                                const modbus::Outcome<modbus::Response>& outcome) {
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

asio::awaitable<void> ModbusClient::pause_before_request() {
  if (settings_.request_delay_ms == 0 || !quiet_since_) co_return;
  const auto due = *quiet_since_ + std::chrono::milliseconds(settings_.request_delay_ms);
  if (due <= std::chrono::steady_clock::now()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, due);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<modbus::Outcome<modbus::Response>> ModbusClient::send_request(const modbus::Request& request,
                                                                         std::uint16_t address, const std::string& data,
                                                                         std::uint16_t length) {
  const std::uint8_t function = modbus::function_of(request);
  for (unsigned attempt = 0;; ++attempt) {
    co_await pause_before_request();
    log_traffic(
        "TX", function, address,
        [&] { return attempt == 0 ? data : data + " (retry " + std::to_string(attempt) + ")"; }, length);
    auto outcome = co_await ctx_.call(request);
    quiet_since_ = std::chrono::steady_clock::now();
    if (outcome.ok()) co_return outcome;
    note_failure(function, address, outcome);
    if (dead_.load() || attempt >= settings_.retries || !worth_retrying(outcome)) co_return outcome;
  }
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
  ctx_.set_timeout(std::chrono::milliseconds(settings_.timeout_ms));
  dead_.store(false);
  co_return std::nullopt;
}

asio::awaitable<void> ModbusClient::disconnect() {
  auto guard = co_await request_lock_.lock();
  ctx_.close();
}

asio::awaitable<Result<TagReads>> ModbusClient::read(const std::vector<ModbusTag>& tags) {
  auto guard = co_await request_lock_.lock();
  if (tags.empty()) co_return TagReads{};
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  TagReads out;
  out.values.reserve(tags.size());
  out.errors.reserve(tags.size());
  std::vector<std::uint16_t> words;
  for (const auto& group : plan_reads(tags, settings_.max_registers)) {
    if (dead_.load()) {  // an earlier group lost the connection: nothing more is sent this time
      fail_tags(group, kLost + dead_reason_, out);
      continue;
    }
    const auto limit = read_limit(group.area, settings_.max_registers);
    if (group.quantity > limit) {  // one tag longer than the device takes in one request
      fail_tags(group,
                "A " + std::string(to_name(tags[group.first].type)) + " needs " + std::to_string(group.quantity) +
                    " registers, more than this connection's maximum of " + std::to_string(limit),
                out);
      continue;
    }
    const std::uint8_t function = read_function(group.area);
    // Named arguments: g++ 12 destroys temporaries inside a co_await expression twice.
    const auto request = read_request(group);
    const auto data = "count=" + std::to_string(group.quantity);
    auto outcome = co_await send_request(request, group.start, data, group.quantity);
    if (!outcome.ok()) {
      fail_tags(group, failure_text(outcome), out);
      continue;
    }
    words_of(outcome.value(), words);
    const bool bits = group.area == ReadArea::coil || group.area == ReadArea::discrete;
    log_traffic(
        "RX", function, group.start,
        // The whole answer: the traffic log is where a user checks what the device sent.
        [&] { return bits ? render_bits(words, words.size()) : render_words(words, words.size()); },
        static_cast<std::uint16_t>(words.size()));
    decode_group(tags, group, words, endianness_, out.values);
    out.errors.resize(out.values.size());
  }
  co_return out;
}

asio::awaitable<Status> ModbusClient::write(const ModbusTag& tag, ModbusValue value) {
  const auto area = read_area(tag.register_area);
  auto guard = co_await request_lock_.lock();
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  const double x = value.to_double();
  // Requests and texts are named: g++ 12 destroys temporaries inside a co_await expression twice.
  if (area == ReadArea::coil) {
    const bool on = x != 0;  // NaN counts as on
    const modbus::Request single = modbus::WriteSingleCoil{tag.address, on};
    const std::string data = on ? "coil=ON" : "coil=OFF";
    auto outcome = co_await send_request(single, tag.address, data, 1);
    if (outcome.ok() || dead_.load()) co_return write_error(tag, outcome);
    // Some devices implement only the multiple-coil write.
    const modbus::Request multiple = modbus::WriteMultipleCoils{tag.address, modbus::Bits{on}};
    const std::string retry = "(retry with FC0F)";
    outcome = co_await send_request(multiple, tag.address, retry, 1);
    co_return write_error(tag, outcome);
  }

  auto encoded = write_words(tag, endianness_, value);
  if (!encoded) co_return fail(encoded.error());
  const auto words = std::move(encoded).value();
  if (words.size() == 1) {
    const modbus::Request single = modbus::WriteSingleRegister{tag.address, words[0]};
    const auto data = render_word(words[0]);
    auto outcome = co_await send_request(single, tag.address, data, 1);
    co_return write_error(tag, outcome);
  }
  const modbus::Request multiple = modbus::WriteMultipleRegisters{tag.address, modbus::Words(words.begin(), words.end())};
  const auto data = render_words(words, words.size());
  auto outcome = co_await send_request(multiple, tag.address, data, static_cast<std::uint16_t>(words.size()));
  co_return write_error(tag, outcome);
}

asio::awaitable<Result<OtherAnswer>> ModbusClient::exchange(modbus::OtherRequest request, std::uint16_t address,
                                                            AnswerCheck check) {
  auto guard = co_await request_lock_.lock();
  if (auto lost = co_await revive()) co_return fail(std::move(*lost));
  const std::uint8_t function = request.function;
  const modbus::Request sent = request;
  const auto data = render_bytes(request.data, kRenderedBytes);
  auto outcome = co_await send_request(sent, address, data, static_cast<std::uint16_t>(request.data.size()));
  if (!outcome.ok()) {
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
      "RX", function, address, [&] { return render_bytes(answer->data, answer->data.size()); },
      static_cast<std::uint16_t>(answer->data.size()));
  co_return OtherAnswer{answer->function, answer->data, std::nullopt};
}

}  // namespace brimlet
