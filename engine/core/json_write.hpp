#pragma once

// Writing small JSON values straight into text, for events sent many times a second.

#include <cstdint>
#include <string>
#include <string_view>

namespace brimlet::json_write {

// Appends `s` as a JSON string literal, quotes included.
void string(std::string& out, std::string_view s);
void number(std::string& out, std::uint64_t n);

}  // namespace brimlet::json_write
