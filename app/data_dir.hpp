#pragma once

#include <filesystem>
#include <optional>

#include "engine/core/result.hpp"

namespace brimlet {

// $XDG_CONFIG_HOME/brimlet, else ~/.config/brimlet (HOME, else the password database).
Result<std::filesystem::path> default_data_dir();

// Creates `dir` if needed and proves that a file can be created in it, so an unusable directory
// stops start-up instead of failing the first save.
Status prepare_data_dir(const std::filesystem::path& dir);

}  // namespace brimlet
