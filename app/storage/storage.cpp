#include "app/storage/storage.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/storage/atomic_file.hpp"
#include "engine/core/json_read.hpp"

namespace brimlet {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Reads the whole file; nullopt with `why` set when it cannot be read.
std::optional<std::string> read_file(const fs::path& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    why = "read error";
    return std::nullopt;
  }
  return std::move(text).str();
}

// The entries of a well-formed file, or nullopt with `why` set.
template <class Map>
std::optional<Map> parse_entries(const std::string& text, std::string& why) {
  json_read::StrictParse parsed;
  try {
    parsed = json_read::parse_strict(text);
  } catch (const Json::exception& e) {
    why = e.what();
    return std::nullopt;
  }
  if (parsed.duplicate_key) {
    why = "duplicate key `" + *parsed.duplicate_key + "`";
    return std::nullopt;
  }
  if (!parsed.value.is_object()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  Map entries;
  for (auto& [key, value] : parsed.value.items()) {
    if (!value.is_string()) {
      why = "value of `" + key + "` is not a string";
      return std::nullopt;
    }
    entries.emplace(key, value.template get<std::string>());
  }
  return entries;
}

Result<fs::path> set_aside(const fs::path& file) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::string base = file.string() + ".corrupt-" + std::to_string(ms.count());
  fs::path target = base;
  std::error_code ec;
  for (int n = 1; fs::exists(target, ec) || ec; ++n) {
    if (ec) return fail("cannot set aside " + file.string() + ": " + ec.message());
    target = base + "-" + std::to_string(n);
  }
  fs::rename(file, target, ec);
  if (ec) return fail("cannot set aside unreadable " + file.string() + ": " + ec.message());
  return target;
}

}  // namespace

Result<Storage::Opened> Storage::open(const fs::path& dir) {
  const fs::path file = dir / file_name;
  // A process killed in the middle of a write leaves its temporary file; the stored file is whole.
  remove_stale_temporaries(file);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (ec) return fail("cannot read " + file.string() + ": " + ec.message());
    return Opened{std::unique_ptr<Storage>(new Storage(file, {})), std::nullopt};
  }

  std::string why;
  std::optional<Map> entries;
  if (auto text = read_file(file, why)) entries = parse_entries<Map>(*text, why);
  if (entries) return Opened{std::unique_ptr<Storage>(new Storage(file, std::move(*entries))), std::nullopt};

  auto moved = set_aside(file);
  if (!moved) return fail(moved.error() + " (" + why + ")");
  return Opened{std::unique_ptr<Storage>(new Storage(file, {})), std::move(*moved)};
}

Storage::Map Storage::all() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<std::string> Storage::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Status Storage::set(std::string key, std::string value) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second == value) return success();
  Map next = entries_;
  next.insert_or_assign(std::move(key), std::move(value));
  if (auto written = write(next); !written) return written;
  entries_ = std::move(next);
  return success();
}

Status Storage::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return success();
  Map next = entries_;
  next.erase(next.find(key));
  if (auto written = write(next); !written) return written;
  entries_ = std::move(next);
  return success();
}

Status Storage::write(const Map& entries) const {
  Json object = Json::object();
  for (const auto& [key, value] : entries) object[key] = value;
  return write_file_atomically(file_, object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace brimlet
