#pragma once

// Reading a JSON document from a file or a text given by the user, with errors a person can act on:
// the system's reason for a file that cannot be read, the line and column of a syntax error, and a key
// given twice in one object (which a plain parse would settle silently by keeping one of them).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

Result<nlohmann::json> parse_json_text(std::string_view text);
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace brimlet
