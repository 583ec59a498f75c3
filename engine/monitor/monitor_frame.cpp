#include "engine/monitor/monitor_frame.hpp"

#include <cstdio>
#include <ctime>

#include "engine/core/json_write.hpp"
#include "engine/master/traffic_log.hpp"
#include "modbus/pdu.hpp"

namespace brimlet {
namespace {

std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::vector<std::uint16_t> words_at(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t count) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i < count && at + 2 * i + 1 < b.size(); ++i) words.push_back(be16(b, at + 2 * i));
  return words;
}

std::vector<std::uint16_t> bits_at(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t count) {
  std::vector<std::uint16_t> bits;
  for (std::size_t i = 0; i < count && at + i / 8 < b.size(); ++i) bits.push_back((b[at + i / 8] >> (i % 8)) & 1);
  return bits;
}

// The request's fields (bytes without the CRC: `size` is the frame size less 2).
void describe_request(MonitorFrame& f, const std::vector<std::uint8_t>& b) {
  const std::size_t size = b.size() - 2;
  const std::uint8_t function = b[1];
  if (function <= 6 && size >= 6) f.address = be16(b, 2);
  switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
      if (size < 6) break;
      f.count = be16(b, 4);
      f.data = "count=" + std::to_string(*f.count);
      return;
    case 5:
      if (size < 6) break;
      f.count = 1;
      f.data = be16(b, 4) == 0xFF00 ? "coil=ON" : "coil=OFF";
      return;
    case 6:
      if (size < 6) break;
      f.count = 1;
      f.data = render_word(be16(b, 4));
      return;
    case 15:
    case 16:
      if (size < 7) break;
      f.address = be16(b, 2);
      f.count = be16(b, 4);
      f.data = function == 15 ? render_bits(bits_at(b, 7, *f.count), *f.count) : render_words(words_at(b, 7, *f.count), *f.count);
      return;
    case 23:
      if (size < 11) break;
      f.address = be16(b, 2);
      f.count = be16(b, 4);
      f.data = "count=" + std::to_string(*f.count) + ", write " + render_word(be16(b, 6)) + " " +
               render_words(words_at(b, 11, be16(b, 8)), be16(b, 8));
      return;
    case 43:
      if (size >= 5 && b[2] == 14) {
        f.data = "device id code=" + std::to_string(b[3]) + " object=" + std::to_string(b[4]);
        return;
      }
      break;
    default:
      break;
  }
  f.data = hex_bytes(std::vector<std::uint8_t>(b.begin() + 2, b.end() - 2));
}

// Read Device Identification objects: 0="Brimlet" 1="PM5560"
std::string device_objects(const std::vector<std::uint8_t>& b) {
  std::string out;
  std::size_t at = 8;
  for (unsigned i = 0; i < b[7] && at + 2 <= b.size() - 2; ++i) {
    std::size_t length = b[at + 1];
    if (at + 2 + length > b.size() - 2) break;
    if (!out.empty()) out += ' ';
    out += std::to_string(b[at]) + "=\"" + std::string(b.begin() + static_cast<long>(at) + 2,
                                                        b.begin() + static_cast<long>(at + 2 + length)) + '"';
    at += 2 + length;
  }
  return out;
}

void describe_answer(MonitorFrame& f, const std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& request) {
  const std::size_t size = b.size() - 2;
  const std::uint8_t function = b[1];
  if (request.size() >= 6 && function != 43 && function != 8) f.address = be16(request, 2);
  switch (function) {
    case 1:
    case 2: {
      if (size < 3) break;
      std::size_t count = request.size() >= 8 ? be16(request, 4) : b[2] * 8u;
      f.count = static_cast<std::uint16_t>(count);
      f.data = render_bits(bits_at(b, 3, count), kRenderedBits);
      return;
    }
    case 3:
    case 4:
    case 23: {
      if (size < 3) break;
      auto words = words_at(b, 3, b[2] / 2u);
      f.count = static_cast<std::uint16_t>(words.size());
      f.data = render_words(words, kRenderedWords);
      return;
    }
    case 5:
    case 6:
      describe_request(f, b);
      return;
    case 15:
    case 16:
      if (size < 6) break;
      f.address = be16(b, 2);
      f.count = be16(b, 4);
      f.data = "count=" + std::to_string(*f.count);
      return;
    case 43:
      if (size >= 8 && b[2] == 14) {
        f.data = device_objects(b);
        return;
      }
      break;
    default:
      break;
  }
  f.data = hex_bytes(std::vector<std::uint8_t>(b.begin() + 2, b.end() - 2));
}

const char* kind_name(modbus::BusFrameKind kind) {
  switch (kind) {
    case modbus::BusFrameKind::request:
      return "request";
    case modbus::BusFrameKind::response:
      return "response";
    case modbus::BusFrameKind::exception:
      return "exception";
    case modbus::BusFrameKind::noise:
      break;
  }
  return "noise";
}

}  // namespace

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", static_cast<unsigned>(b));
    out += buf;
  }
  return out;
}

MonitorFrame describe(modbus::BusFrame&& frame) {
  MonitorFrame f;
  f.time_us = frame.first_byte_us;
  f.kind = kind_name(frame.kind);
  if (frame.source != modbus::BusSource::unknown) f.side = frame.source == modbus::BusSource::a ? "A" : "B";
  f.crc_ok = frame.crc_ok;
  f.answered = frame.answered;
  f.latency_us = frame.latency_us;
  f.bytes = std::move(frame.bytes);
  const auto& b = f.bytes;
  if (frame.kind == modbus::BusFrameKind::noise || b.size() < 4) {
    f.data = hex_bytes(b);
    return f;
  }
  f.unit = b[0];
  f.function = static_cast<std::uint8_t>(b[1] & 0x7F);
  if (!frame.crc_ok) {
    f.data = "bad CRC: " + hex_bytes(b);
  } else if (frame.kind == modbus::BusFrameKind::exception) {
    if (frame.request.size() >= 6 && *f.function <= 6) f.address = be16(frame.request, 2);
    f.data = modbus::exception_name(static_cast<modbus::ExceptionCode>(b[2]));
  } else if (frame.kind == modbus::BusFrameKind::request) {
    describe_request(f, b);
  } else {
    describe_answer(f, b, frame.request);
  }
  return f;
}

std::string to_json_text(const MonitorFrame& f) {
  std::string out;
  json_write::Object o(out);
  o.number("time", f.time_us).string("kind", f.kind);
  if (!f.side.empty()) o.string("side", f.side);
  if (f.unit) o.number("unit", *f.unit);
  if (f.function) o.number("function", *f.function);
  if (f.address) o.number("address", *f.address);
  if (f.count) o.number("count", *f.count);
  o.string("data", f.data).boolean("crcOk", f.crc_ok);
  if (f.kind == "request" && f.crc_ok) o.boolean("answered", f.answered);
  if (f.latency_us) o.number("latencyUs", *f.latency_us);
  o.end();
  return out;
}

std::string to_line(const MonitorFrame& f) {
  std::time_t seconds = static_cast<std::time_t>(f.time_us / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06u", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned>(f.time_us % 1000000));
  std::string line = stamp;
  if (!f.side.empty()) line += ' ' + f.side;
  std::string kind = f.kind;
  if (!f.crc_ok && f.kind != "noise") kind += " (bad CRC)";
  if (f.kind == "request" && f.crc_ok && !f.answered && f.unit != 0) kind += " (unanswered)";
  char buf[64];
  std::snprintf(buf, sizeof buf, " %-10s", kind.c_str());
  line += buf;
  if (f.unit) line += " unit " + std::to_string(*f.unit);
  if (f.function) line += " fc " + std::to_string(*f.function);
  if (f.address) line += " addr " + std::to_string(*f.address);
  if (f.count) line += " count " + std::to_string(*f.count);
  line += "  " + f.data;
  if (f.latency_us) {
    std::snprintf(buf, sizeof buf, "  (%.1f ms)", static_cast<double>(*f.latency_us) / 1000.0);
    line += buf;
  }
  return line;
}

}  // namespace brimlet
