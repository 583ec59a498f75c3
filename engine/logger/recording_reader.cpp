#include "engine/logger/recording_reader.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/logger/log_format.hpp"

namespace brimlet {
namespace {

// RFC 4180 cells of one line.
std::vector<std::string> csv_cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

// "2026-12-16T03:10:00.123+01:00" as unix milliseconds.
std::optional<std::int64_t> parse_time(const std::string& text) {
  int year, month, day, hour, minute, second, millis, offset_hours, offset_minutes;
  char sign;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &year, &month, &day, &hour, &minute, &second,
                  &millis, &sign, &offset_hours, &offset_minutes) != 10 ||
      (sign != '+' && sign != '-'))
    return std::nullopt;
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const std::int64_t offset = (offset_hours * 60 + offset_minutes) * 60 * (sign == '-' ? -1 : 1);
  return (static_cast<std::int64_t>(timegm(&fields)) - offset) * 1000 + millis;
}

std::optional<double> number_of(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<double> number_of(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(cell.c_str(), &end);
  if (end == cell.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// Hands every row of the file to `row(time, values)`: one optional number a column.
template <class Row>
Status each_row(const std::filesystem::path& file, std::vector<LoggedColumn>& columns, Row&& row) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(file.filename().string() + ": cannot be read");
  const bool jsonl = file.extension() == ".jsonl";
  std::string line;
  std::vector<std::optional<double>> values;
  if (!jsonl) {
    if (!std::getline(in, line)) return fail(file.filename().string() + ": empty");
    auto header = csv_cells(line);
    if (header.size() < 2 || header.front() != "time" || header.back() != "error")
      return fail(file.filename().string() + ": not a recording (its first line is not time,...,error)");
    columns.clear();
    for (std::size_t i = 1; i + 1 < header.size(); ++i) {
      const auto& name = header[i];
      const auto open = name.rfind(" [");
      if (open != std::string::npos && name.back() == ']')
        columns.push_back({name.substr(0, open), name.substr(open + 2, name.size() - open - 3)});
      else
        columns.push_back({name, ""});
    }
  }
  while (std::getline(in, line)) {
    if (line.empty() || in.eof()) continue;  // a last line without its newline was cut short by a crash
    std::optional<std::int64_t> time;
    values.assign(columns.size(), std::nullopt);
    if (jsonl) {
      const auto object = nlohmann::json::parse(line, nullptr, false);
      if (!object.is_object() || !object.contains("time") || !object["time"].is_string()) continue;
      time = parse_time(object["time"].get<std::string>());
      if (const auto found = object.find("values"); found != object.end() && found->is_object()) {
        for (const auto& item : found->items()) {
          const std::string& name = item.key();
          const auto& value = item.value();
          auto column = std::find_if(columns.begin(), columns.end(), [&](const LoggedColumn& c) { return c.name == name; });
          if (column == columns.end()) {
            columns.push_back({name, ""});
            values.emplace_back();
            column = columns.end() - 1;
          }
          values[static_cast<std::size_t>(column - columns.begin())] = number_of(value);
        }
      }
    } else {
      const auto cells = csv_cells(line);
      if (cells.size() != columns.size() + 2) continue;
      time = parse_time(cells.front());
      for (std::size_t i = 0; i < columns.size(); ++i) values[i] = number_of(cells[i + 1]);
    }
    if (time) row(*time, values);
  }
  return success();
}

}  // namespace

Result<nlohmann::json> read_recording(const std::filesystem::path& file, std::size_t points) {
  points = std::clamp<std::size_t>(points, 1, 100'000);
  std::vector<LoggedColumn> columns;
  std::int64_t from = std::numeric_limits<std::int64_t>::max(), to = std::numeric_limits<std::int64_t>::min();
  std::size_t rows = 0;
  if (auto first = each_row(file, columns, [&](std::int64_t time, const auto&) {
        from = std::min(from, time);
        to = std::max(to, time);
        ++rows;
      });
      !first)
    return Failure{first.error()};
  if (rows == 0) return nlohmann::json{{"rows", 0}, {"columns", nlohmann::json::array()}, {"series", nlohmann::json::array()}};

  struct Bucket {
    std::int64_t t = 0;
    double min = 0, max = 0, last = 0;
    bool seen = false;
  };
  const std::size_t buckets = std::min(points, rows);
  std::vector<std::vector<Bucket>> series(columns.size(), std::vector<Bucket>(buckets));
  const double span = static_cast<double>(to - from) + 1;
  std::size_t row_index = 0;
  auto second = each_row(file, columns, [&](std::int64_t time, const std::vector<std::optional<double>>& values) {
    // Few rows: a bucket each. Many: buckets of equal time.
    const std::size_t b = rows <= points ? row_index : std::min(buckets - 1, static_cast<std::size_t>(static_cast<double>(time - from) / span * static_cast<double>(buckets)));
    ++row_index;
    if (series.size() < values.size()) series.resize(values.size(), std::vector<Bucket>(buckets));
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (!values[c]) continue;
      auto& bucket = series[c][b];
      const double v = *values[c];
      if (!bucket.seen) {
        bucket = {time, v, v, v, true};
      } else {
        bucket.min = std::min(bucket.min, v);
        bucket.max = std::max(bucket.max, v);
        bucket.last = v;
      }
    }
  });
  if (!second) return Failure{second.error()};

  auto out_columns = nlohmann::json::array();
  auto out_series = nlohmann::json::array();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    out_columns.push_back({{"name", columns[c].name}, {"unit", columns[c].unit}});
    auto out_points = nlohmann::json::array();
    for (const auto& bucket : series[c])
      if (bucket.seen) out_points.push_back({{"t", bucket.t}, {"min", bucket.min}, {"max", bucket.max}, {"last", bucket.last}});
    out_series.push_back({{"name", columns[c].name}, {"unit", columns[c].unit}, {"points", std::move(out_points)}});
  }
  return nlohmann::json{{"rows", rows}, {"from", from}, {"to", to}, {"columns", std::move(out_columns)}, {"series", std::move(out_series)}};
}

}  // namespace brimlet
