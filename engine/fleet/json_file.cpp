#include "engine/fleet/json_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/json_read.hpp"

namespace brimlet {

namespace {

// A fleet or template file is a few kilobytes; anything near this is not one.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// nlohmann's texts start with "[json.exception.parse_error.101] ": of no use to a person.
std::string without_error_id(std::string text) {
  if (!text.empty() && text.front() == '[') {
    if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text) {
  try {
    auto parsed = json_read::parse_strict(text);
    if (parsed.duplicate_key) return fail("the key \"" + *parsed.duplicate_key + "\" is given twice in one object");
    return std::move(parsed.value);
  } catch (const nlohmann::json::exception& e) {
    return fail(without_error_id(e.what()));
  }
}

Result<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size > kMaxFileBytes) return fail("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(std::strerror(errno));
  return parse_json_text(text.str());
}

}  // namespace brimlet
