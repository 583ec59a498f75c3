#pragma once

// Where the window saves what the interface downloads (CSV exports): the user's downloads folder,
// under the name the page suggests, never over an existing file.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

// The desktop's downloads folder, else ~/Downloads.
std::filesystem::path downloads_folder();

// The last component of a suggested name; a name that is empty or leaves the folder becomes
// "download".
std::string safe_download_name(std::string_view suggested);

// Creates an empty file for the download in `folder` and returns its path: `name` itself when free,
// else "stem (1).ext", "stem (2).ext" and so on. Creating it exclusively keeps two downloads of the
// same name apart. Makes the folder when it is missing.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace brimlet
