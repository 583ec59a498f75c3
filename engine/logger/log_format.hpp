#pragma once

// The rows of a recording: CSV (a header of names with units, one row per poll, an empty cell and a
// reason in the error column where a read failed) or JSON lines (one object per poll). Times are local
// ISO 8601 with milliseconds and the zone's offset, so a file read on another machine still says when.
//
// Thread safety: pure functions.

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimlet {

enum class LogFormat { csv, jsonl };

struct LoggedColumn {
  std::string name;
  std::string unit;  // may be empty
};

struct LogRow {
  std::chrono::system_clock::time_point time;
  std::vector<nlohmann::json> values;  // one per column: a number, a bool, or null where the read failed
  std::string error;                   // empty when every read answered
  std::string device;                  // named in JSON lines when given
};

// "2026-12-16T03:10:00.123+01:00"
std::string iso8601_local(std::chrono::system_clock::time_point time);

// The file's first line: CSV names the columns; JSON lines need none (empty).
std::string log_header(LogFormat format, const std::vector<LoggedColumn>& columns);

// One line, ending with "\n".
std::string log_line(LogFormat format, const std::vector<LoggedColumn>& columns, const LogRow& row);

const char* log_extension(LogFormat format);  // "csv", "jsonl"

}  // namespace brimlet
