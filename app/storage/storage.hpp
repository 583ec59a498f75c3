#pragma once

// The interface's local key-value storage (theme, connection profiles, custom templates): string
// keys to string values, kept in one JSON object file, `storage.json` in the data directory.
// Every change is written through before it is acknowledged.
//
// Thread safety: every member may be called from any thread; changes are serialised, so two
// writers never interleave their files.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet {

class Storage {
 public:
  static constexpr std::string_view file_name = "storage.json";

  struct Opened {
    std::unique_ptr<Storage> storage;
    // Where an unreadable or corrupt file was moved; the storage then starts empty.
    std::optional<std::filesystem::path> set_aside;
  };

  // Loads `dir`/storage.json (absent: empty), after removing the temporary files of writes that a
  // killed process left behind. A file that cannot be read as a JSON object of strings
  // is renamed to storage.json.corrupt-<unix ms> rather than overwritten later; failing that rename
  // is an error, since the next write would destroy the file.
  static Result<Opened> open(const std::filesystem::path& dir);

  std::map<std::string, std::string, std::less<>> all() const;
  std::optional<std::string> get(std::string_view key) const;

  // On a failed write the stored value is unchanged and the error names the file.
  Status set(std::string key, std::string value);
  Status remove(std::string_view key);

 private:
  using Map = std::map<std::string, std::string, std::less<>>;
  Storage(std::filesystem::path file, Map entries) : file_(std::move(file)), entries_(std::move(entries)) {}
  Status write(const Map& entries) const;

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards entries_ and the file
  Map entries_;
};

}  // namespace brimlet
