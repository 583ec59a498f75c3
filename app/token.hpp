#pragma once

// The access token that scripts and the interface present to the server.

#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

// 32 bytes from the kernel's CSPRNG, as 64 lower-case hex digits.
Result<std::string> random_token();

// Compares in time that depends only on the lengths, so a caller cannot find the token byte by byte.
bool token_equals(std::string_view given, std::string_view expected);

}  // namespace brimlet
