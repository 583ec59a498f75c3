#include "engine/core/size_duration_text.hpp"

#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

namespace brimlet {
namespace {

struct Suffix {
  std::string_view name;
  std::uint64_t scale;
};

// A count of digits followed by one of `suffixes`; nothing when the text is anything else.
std::optional<std::uint64_t> parse_scaled(const std::string& text, std::initializer_list<Suffix> suffixes) {
  std::size_t digits = 0;
  std::uint64_t number = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
    ++digits;
  }
  if (digits == 0 || number == 0) return std::nullopt;
  const std::string_view unit = std::string_view(text).substr(digits);
  for (const auto& suffix : suffixes) {
    if (unit != suffix.name) continue;
    if (number > kMax / suffix.scale) return std::nullopt;
    return number * suffix.scale;
  }
  return std::nullopt;
}

}  // namespace

Result<std::uint64_t> parse_size(const std::string& text) {
  auto bytes = parse_scaled(text, {{"", 1},
                                   {"B", 1},
                                   {"k", 1000},
                                   {"kB", 1000},
                                   {"K", 1000},
                                   {"KB", 1000},
                                   {"M", 1000'000},
                                   {"MB", 1000'000},
                                   {"G", 1000'000'000},
                                   {"GB", 1000'000'000}});
  if (!bytes) return fail("not a size: \"" + text + "\" (for example 10MB)");
  return *bytes;
}

Result<std::chrono::milliseconds> parse_duration(const std::string& text) {
  // Ten years in milliseconds fits any count a user means; more is a typing error.
  constexpr std::uint64_t kLongest = 10ull * 365 * 24 * 3600 * 1000;
  auto ms = parse_scaled(text, {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}});
  if (!ms || *ms > kLongest) return fail("not a duration: \"" + text + "\" (for example 500ms, 2s, 5m, 1h or 1d)");
  return std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
}

}  // namespace brimlet
