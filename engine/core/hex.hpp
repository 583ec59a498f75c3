#pragma once

// Bytes as hexadecimal text, the form raw request data takes in command arguments and results.
//
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet {

// "0A1BFF": two upper-case digits per byte, nothing between them.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Pairs of hexadecimal digits in either case; blanks between pairs are allowed ("0a 1B ff"). Nothing
// when the text holds anything else or an odd digit.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text);

}  // namespace brimlet
