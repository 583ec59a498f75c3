#include "engine/slave/slave_log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "engine/core/clock.hpp"
#include "engine/core/json_write.hpp"

namespace brimlet {

void append_json(std::string& out, const SlaveLogEntry& e) {
  // The numbers are written into one small buffer and appended at once: this runs for every request.
  std::array<char, 128> head;
  char* p = head.data();
  auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
  auto number = [&p](std::uint64_t n) { p = std::to_chars(p, p + 20, n).ptr; };
  put(R"({"timestamp":)");
  number(e.timestamp);
  put(R"(,"function_code":)");
  number(e.function_code);
  put(R"(,"address":)");
  number(e.address);
  put(R"(,"quantity":)");
  number(e.quantity);
  put(R"(,"message":)");
  out.append(head.data(), p);
  json_write::string(out, e.message);
  out += '}';
}

SlaveLogEntry lifecycle_line(std::string message) { return {unix_millis(), 0, 0, 0, std::move(message)}; }

}  // namespace brimlet
