#pragma once

// Release versions as the update server names them: MAJOR.MINOR.PATCH with an optional pre-release
// ("-beta.2") and build metadata ("+abc", ignored when ordering), after an optional leading "v".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release

  static std::optional<Version> parse(std::string_view text);
};

// Semantic-versioning precedence: negative when a < b, zero when equal, positive when a > b.
int compare(const Version& a, const Version& b);

}  // namespace brimlet::update
