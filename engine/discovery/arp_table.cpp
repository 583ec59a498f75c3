#include "engine/discovery/arp_table.hpp"

#include <fstream>
#include <sstream>
#include <utility>

#include "engine/system/child_process.hpp"

namespace brimlet {
namespace {

std::string_view trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

}  // namespace

NameTable parse_arp_output(std::string_view text) {
  NameTable table;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto open = line.find('(');
    auto close = open == std::string_view::npos ? open : line.find(')', open + 1);
    if (close != std::string_view::npos) {
      auto name = trim(line.substr(0, open));
      table[std::string(line.substr(open + 1, close - open - 1))] = name == "?" ? "" : std::string(name);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return table;
}

NameTable parse_kernel_table(std::string_view text) {
  NameTable table;
  bool header = true;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (std::exchange(header, false)) continue;  // "IP address  HW type  Flags ..."
    auto address = trim(line.substr(0, line.find_first_of(" \t")));
    if (!address.empty()) table[std::string(address)] = "";
  }
  return table;
}

NameTable read_name_table(std::chrono::milliseconds arp_limit, const char* kernel_table) {
  if (auto out = run_and_capture({"arp", "-a"}, arp_limit)) {
    if (!valid_utf8(*out)) return {};
    return parse_arp_output(*out);
  }
  std::ifstream in(kernel_table);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_kernel_table(text.str());
}

}  // namespace brimlet
