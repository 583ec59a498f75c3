#pragma once

// Finding the device template a simulated device runs: a built-in one by its id, or a template file
// (the same shape as templates/*.json) by its path, read when the fleet starts.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"
#include "engine/sim/profile.hpp"

namespace brimlet {

// A reference that contains a slash or ends in ".json" names a file; anything else a built-in id.
bool names_template_file(std::string_view reference);

// The template `reference` names; a relative file path is taken from `base_dir`. The failure text says
// what is wrong with the file, or lists the built-in ids.
Result<SimDeviceProfile> load_template(const std::string& reference, const std::filesystem::path& base_dir);

}  // namespace brimlet
