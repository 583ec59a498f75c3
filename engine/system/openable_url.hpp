#pragma once

// Which texts open_url hands to the desktop's opener: web and mail addresses only. Anything else (a
// file: address, a bare path, a text starting with "-" that the opener would read as an option) could
// make the desktop run or show what the interface never meant to open.

#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

// An http:// or https:// address with a host, or a mailto: address (schemes in any case); else the
// error the command answers.
Status check_openable_url(std::string_view url);

}  // namespace brimlet
