#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

// Replaces `path` with `contents` so that a crash at any moment leaves either the old file or the new
// one: a temporary file beside it is written and flushed, renamed over `path`, and the directory is
// flushed so that the rename itself survives. The new file is readable by its owner only.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that writes of `path` left behind when the process was killed before
// their rename. Call it before the first write: a write under way would lose its file. Returns how
// many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace brimlet
