#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

// Replaces `path` with `contents` so that a crash at any moment leaves either the old file or the new
// one: a temporary file beside it is written and flushed, renamed over `path`, and the directory is
// flushed so that the rename itself survives. The new file is readable by its owner only.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace brimlet
