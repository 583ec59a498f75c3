#include "engine/logger/rotating_log.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/size_duration_text.hpp"

namespace brimlet {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kStampLength = 19;  // "2026-12-16T03-00-00"

std::string system_error(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string file_stamp(std::chrono::system_clock::time_point time) {
  time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return text;
}

// A file of this recording: its stamp and its number after the stamp (0 for none).
struct RecordingFile {
  std::string stamp;
  unsigned number;
  fs::path path;
};

std::optional<RecordingFile> recording_file(const fs::path& path, const std::string& stem, const std::string& ext) {
  const std::string name = path.filename().string();
  const std::string prefix = stem + "-", suffix = "." + ext;
  if (name.size() < prefix.size() + kStampLength + suffix.size() || name.rfind(prefix, 0) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::string stamp = middle.substr(0, kStampLength);
  if (stamp.size() != kStampLength || stamp[10] != 'T') return std::nullopt;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    const bool separator = i == 4 || i == 7 || i == 13 || i == 16;
    if (i != 10 && (separator ? stamp[i] != '-' : !digit)) return std::nullopt;
  }
  unsigned number = 0;
  const std::string rest = middle.substr(kStampLength);
  if (!rest.empty()) {
    if (rest[0] != '_' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return RecordingFile{stamp, number, path};
}

}  // namespace

Result<Rotation> parse_rotation(const std::string& text) {
  if (auto every = parse_duration(text)) return Rotation{*every, 0};
  if (auto bytes = parse_size(text)) return Rotation{std::chrono::milliseconds(0), *bytes};
  return fail("not a rotation: \"" + text + "\" (a duration such as 1h, 1d or 2s, or a size such as 10MB)");
}

std::string safe_file_stem(const std::string& name) {
  std::string stem;
  for (unsigned char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    stem += kept ? static_cast<char>(c) : '_';
  }
  if (stem.empty() || stem.find_first_not_of('.') == std::string::npos) stem = "log" + stem;
  if (stem[0] == '.' || stem[0] == '-') stem = "_" + stem;
  return stem.substr(0, 100);
}

Result<std::unique_ptr<RotatingLog>> RotatingLog::open(Options options) {
  options.stem = safe_file_stem(options.stem);
  std::error_code error;
  fs::create_directories(options.folder, error);
  if (error) return fail(options.folder.string() + ": " + error.message());
  if (!fs::is_directory(options.folder, error)) return fail(options.folder.string() + ": not a folder");
  return std::unique_ptr<RotatingLog>(new RotatingLog(std::move(options)));
}

std::int64_t RotatingLog::period_of(std::chrono::system_clock::time_point time) const {
  const auto every = options_.rotation.every.count();
  if (every <= 0) return 0;
  time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm local {};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::int64_t local_ms = ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
  return local_ms >= 0 ? local_ms / every : (local_ms - every + 1) / every;
}

Status RotatingLog::write(std::chrono::system_clock::time_point time, const std::string& line) {
  const bool period_turned = options_.rotation.every.count() > 0 && period_of(time) != period_;
  const bool too_big = options_.rotation.bytes > 0 && file_rows_ > 0 &&
                       file_bytes_ + line.size() > options_.rotation.bytes;
  if (!fd_ || !*fd_ || period_turned || too_big) {
    if (auto started = start_file(time); !started) return started;
  }
  if (auto written = put(line); !written) {
    fd_.reset();  // the next row goes to a new file, never after a torn one
    return written;
  }
  ++file_rows_;
  ++rows_;
  return success();
}

void RotatingLog::sync(const std::shared_ptr<const UniqueFd>& file) {
  if (options_.sync) {
    options_.sync->request(file);
  } else {
    ::fsync(file->get());
  }
}

Status RotatingLog::start_file(std::chrono::system_clock::time_point time) {
  fd_.reset();
  const std::string stamp = file_stamp(time);
  for (unsigned number = 0; number < 1000; ++number) {
    const std::string name = options_.stem + "-" + stamp + (number ? "_" + std::to_string(number) : "") + "." +
                             options_.extension;
    const fs::path path = options_.folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(system_error(path.string(), errno));
    fd_ = std::make_shared<UniqueFd>(fd);
    current_ = path;
    period_ = period_of(time);
    file_bytes_ = 0;
    file_rows_ = 0;
    // The new name must survive a power cut as well as its rows.
    auto folder = std::make_shared<UniqueFd>(::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*folder) sync(folder);
    if (!options_.header.empty()) {
      if (auto written = put(options_.header); !written) return written;
    }
    remove_old_files();
    return success();
  }
  return fail(options_.folder.string() + ": too many files named " + options_.stem + "-" + stamp);
}

Status RotatingLog::put(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_->get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error(current_.string(), errno));
    done += static_cast<std::size_t>(n);
  }
  file_bytes_ += text.size();
  if (options_.sync) {
    options_.sync->request(fd_);
  } else if (::fdatasync(fd_->get()) != 0) {
    return fail(system_error(current_.string(), errno));
  }
  return success();
}

void RotatingLog::remove_old_files() {
  if (options_.keep == 0) return;
  std::vector<RecordingFile> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(options_.folder, error))
    if (auto file = recording_file(entry.path(), options_.stem, options_.extension)) files.push_back(*file);
  if (files.size() <= options_.keep) return;
  std::sort(files.begin(), files.end(), [](const RecordingFile& a, const RecordingFile& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
  });
  for (std::size_t i = 0; i + options_.keep < files.size(); ++i)
    if (files[i].path != current_) fs::remove(files[i].path, error);
}

}  // namespace brimlet
