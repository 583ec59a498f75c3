#pragma once

// A recording's files in one folder: each named by the local time of its first row
// ("meter-2026-12-16T03-00-00.csv"), a new one when the period turns (periods counted from local
// midnight, so hourly files start on the hour) or before a row would pass the size limit, the oldest
// removed past a count when asked. Every row is handed to the system in one call and synced to the
// disk before write() returns (or, with a DiskSync, by its thread right after), so a crash loses at most
// the row being written, and so does a power cut. A file that exists
// is never opened again: a restart goes on in a new file beside it ("..._1.csv" within the same
// second, which lists after the first).
//
// Thread safety: one thread at a time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/result.hpp"
#include "engine/core/unique_fd.hpp"
#include "engine/logger/disk_sync.hpp"

namespace brimlet {

struct Rotation {
  std::chrono::milliseconds every{0};  // 0: no rotation by time
  std::uint64_t bytes = 0;             // 0: no rotation by size
};

// "1h", "1d", "2s" (a duration) or "10MB" (a size).
Result<Rotation> parse_rotation(const std::string& text);

// A device's name as the start of a file name: letters, digits, '.', '_' and '-' kept, the rest '_',
// never a name that climbs out of the folder.
std::string safe_file_stem(const std::string& name);

class RotatingLog {
 public:
  struct Options {
    std::filesystem::path folder;  // made when missing
    std::string stem;              // passed through safe_file_stem
    std::string extension;         // "csv"
    std::string header;            // written first in every file; may be empty
    Rotation rotation;
    unsigned keep = 0;  // 0: keep every file
    DiskSync* sync = nullptr;  // none: every row synced before write() returns
  };

  static Result<std::unique_ptr<RotatingLog>> open(Options options);

  Status write(std::chrono::system_clock::time_point time, const std::string& line);

  const std::filesystem::path& current_file() const { return current_; }  // empty before the first row
  std::uint64_t rows() const { return rows_; }                             // in every file so far
  std::uint64_t file_bytes() const { return file_bytes_; }                 // of the current file

 private:
  explicit RotatingLog(Options options) : options_(std::move(options)) {}
  Status start_file(std::chrono::system_clock::time_point time);
  Status put(const std::string& text);
  void remove_old_files();
  std::int64_t period_of(std::chrono::system_clock::time_point time) const;

  Options options_;
  void sync(const std::shared_ptr<const UniqueFd>& file);

  std::shared_ptr<UniqueFd> fd_;
  std::filesystem::path current_;
  std::int64_t period_ = 0;
  std::uint64_t file_bytes_ = 0;
  std::uint64_t file_rows_ = 0;
  std::uint64_t rows_ = 0;
};

}  // namespace brimlet
