#include "engine/device/request_record.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

namespace {

constexpr std::array<std::string_view, kRequestOutcomes> kOutcomeNames = {"ok", "exception", "dropped", "closed"};

// `pattern` with each "%u" replaced by the next number, in decimal, appended to `out`. A line is made for
// every request while someone reads them: snprintf took a fifth of the engine's instructions per request.
void format(std::string& out, std::string_view pattern, std::initializer_list<std::uint32_t> numbers) {
  auto next = numbers.begin();
  for (std::size_t at = 0;;) {
    std::size_t mark = next == numbers.end() ? std::string_view::npos : pattern.find("%u", at);
    out.append(pattern.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
    if (mark == std::string_view::npos) return;
    char digits[10];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *next++).ptr);
    at = mark + 2;
  }
}

// What the request asked for, in the words of a log line.
void describe(std::string& out, const SlaveLogEntry& e) {
  const std::uint32_t a = e.address, q = e.quantity, end = a + q;
  const std::uint32_t v = e.values.empty() ? 0 : e.values.front();
  switch (e.function_code) {
    case 1: return format(out, "Read coils %u..%u (%u bits)", {a, end, q});
    case 2: return format(out, "Read discrete inputs %u..%u (%u bits)", {a, end, q});
    case 3: return format(out, "Read holding regs %u..%u (%u words)", {a, end, q});
    case 4: return format(out, "Read input regs %u..%u (%u words)", {a, end, q});
    // A write that was not carried out has no value to show.
    case 5: return format(out, e.values.empty() ? "Write single coil %u" : "Write single coil %u = %u", {a, v});
    case 6: return format(out, e.values.empty() ? "Write single reg %u" : "Write single reg %u = %u", {a, v});
    case 8: return format(out, "Diagnostics: return query data", {});
    case 15: return format(out, "Write %u coils at %u..%u", {q, a, end});
    case 16: return format(out, "Write %u regs at %u..%u", {q, a, end});
    case 17: return format(out, "Report server id", {});
    case 22: return format(out, e.values.empty() ? "Mask write reg %u" : "Mask write reg %u = %u", {a, v});
    case 23:
      return format(out, "Read/write: read %u..%u (%u words), wrote %u regs",
                    {a, end, q, static_cast<std::uint32_t>(e.values.size())});
    case 43: return format(out, "Read device identification", {});
    default: return format(out, "Function %u", {e.function_code});
  }
}

}  // namespace

std::string_view to_name(RequestOutcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }

void fill_record(SlaveLogEntry& e, const device::Device& device, const device::Outcome& o, std::uint64_t timestamp,
                 std::uint8_t unit) {
  e.timestamp = timestamp;
  e.function_code = o.function;
  e.address = o.address;
  e.quantity = o.quantity;
  e.message.clear();
  e.unit = unit;
  e.outcome = o.exception ? RequestOutcome::exception : RequestOutcome::ok;
  e.exception_code = o.exception;
  e.values.clear();
  if (o.written_count > 0) {
    auto values = device.table(o.area).range(o.written_address, o.written_count);
    e.values.assign(values.begin(), values.end());
  }
  e.fault = nullptr;
  e.delay_us = 0;
}

void fill_refused(SlaveLogEntry& e, std::uint64_t timestamp, std::uint8_t unit, std::uint8_t function) {
  e.timestamp = timestamp;
  e.function_code = function;
  e.address = 0;
  e.quantity = 0;
  e.message.clear();
  e.unit = unit;
  e.outcome = RequestOutcome::exception;
  e.exception_code = 1;
  e.values.clear();
  e.fault = nullptr;
  e.delay_us = 0;
}

std::uint32_t holding_end(const device::DeviceShape& shape) { return shape.table(device::Area::holding).end(); }

std::string request_message(const SlaveLogEntry& e, std::uint32_t n) {
  std::string out;
  append_request_message(out, e, n);
  return out;
}

void append_request_message(std::string& out, const SlaveLogEntry& e, std::uint32_t n) {
  const std::uint32_t a = e.address, end = a + e.quantity;
  const bool faulted = e.fault != nullptr;
  switch (e.outcome) {
    case RequestOutcome::ok:
      describe(out, e);
      break;
    case RequestOutcome::exception:
      if (!faulted && e.exception_code == 1) {
        format(out, "Refused: function %u not served", {e.function_code});
      } else if (!faulted && e.exception_code == 2 && (e.function_code == 3 || e.function_code == 16)) {
        // Application protocol 6.3: a range that passes the served registers is an illegal data address,
        // never a shorter answer.
        format(out, e.function_code == 3 ? "Read rejected: %u..%u out of range (max %u)"
                                         : "Write rejected: %u..%u out of range (max %u)",
               {a, end, n});
      } else if (!faulted && e.exception_code == 2 && e.function_code == 6) {
        format(out, "Write rejected: addr %u out of range", {a});
      } else {
        describe(out, e);
        format(out, faulted ? ": exception %u (fault)" : ": exception %u", {e.exception_code});
      }
      break;
    case RequestOutcome::dropped:
      describe(out, e);
      out += ", not answered";
      break;
    case RequestOutcome::closed:
      out += "Connection closed on: ";
      describe(out, e);
      break;
  }
}

void append_json(std::string& out, const SlaveLogEntry& e, std::string_view device, std::string_view message) {
  // The numbers are written into one small buffer and appended at once: this runs for every request.
  std::array<char, 160> head;
  char* p = head.data();
  auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
  auto number = [&p](std::uint64_t n) { p = std::to_chars(p, p + 20, n).ptr; };
  put(R"({"timestamp":)");
  number(e.timestamp);
  if (!device.empty()) {
    out.append(head.data(), p);
    p = head.data();
    out += R"(,"device":)";
    json_write::string(out, device);
  }
  put(R"(,"function_code":)");
  number(e.function_code);
  put(R"(,"address":)");
  number(e.address);
  put(R"(,"quantity":)");
  number(e.quantity);
  put(R"(,"message":)");
  out.append(head.data(), p);
  json_write::string(out, message.empty() ? std::string_view(e.message) : message);
  p = head.data();
  put(R"(,"unit":)");
  number(e.unit);
  put(R"(,"values":[)");
  out.append(head.data(), p);
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    if (i > 0) out += ',';
    json_write::number(out, e.values[i]);
  }
  p = head.data();
  put(R"(],"outcome":")");
  put(to_name(e.outcome));
  put(R"(","exception_code":)");
  if (e.exception_code) {
    number(e.exception_code);
  } else {
    put("null");
  }
  put(R"(,"fault":)");
  if (e.fault) {
    put("\"");
    put(e.fault);
    put("\"");
  } else {
    put("null");
  }
  put(R"(,"delay_ms":)");
  if (e.delay_us % 1000 == 0) {
    number(e.delay_us / 1000);
  } else {
    p = std::to_chars(p, p + 24, e.delay_us / 1000.0).ptr;
  }
  put("}");
  out.append(head.data(), p);
}

SlaveLogEntry lifecycle_line(std::string message) {
  SlaveLogEntry e;
  e.timestamp = unix_millis();
  e.message = std::move(message);
  return e;
}

}  // namespace brimlet
