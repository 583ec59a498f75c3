#include "engine/logger/log_format.hpp"

#include <time.h>

#include <cstdio>

namespace brimlet {
namespace {

// RFC 4180: a cell with a comma, a quote or a line break is quoted, its quotes doubled.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csv_value(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return csv_cell(value.get<std::string>());
  return value.dump();
}

}  // namespace

std::string iso8601_local(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(ms / 1000);
  long millis = static_cast<long>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  struct tm local {};
  localtime_r(&seconds, &local);
  const long offset_minutes = local.tm_gmtoff / 60;
  const long offset_abs = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                offset_minutes < 0 ? '-' : '+', offset_abs / 60, offset_abs % 60);
  return text;
}

std::string log_header(LogFormat format, const std::vector<LoggedColumn>& columns) {
  if (format == LogFormat::jsonl) return "";
  std::string line = "time";
  for (const auto& column : columns)
    line += "," + csv_cell(column.unit.empty() ? column.name : column.name + " [" + column.unit + "]");
  return line + ",error\n";
}

std::string log_line(LogFormat format, const std::vector<LoggedColumn>& columns, const LogRow& row) {
  if (format == LogFormat::jsonl) {
    // In the columns' order, as the CSV has them.
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < columns.size(); ++i)
      values[columns[i].name] = i < row.values.size() ? nlohmann::ordered_json(row.values[i]) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json line = {{"time", iso8601_local(row.time)}};
    if (!row.device.empty()) line["device"] = row.device;
    line["values"] = std::move(values);
    if (!row.error.empty()) line["error"] = row.error;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  std::string line = iso8601_local(row.time);
  for (std::size_t i = 0; i < columns.size(); ++i)
    line += "," + (i < row.values.size() ? csv_value(row.values[i]) : std::string());
  return line + "," + csv_cell(row.error) + "\n";
}

const char* log_extension(LogFormat format) { return format == LogFormat::csv ? "csv" : "jsonl"; }

}  // namespace brimlet
