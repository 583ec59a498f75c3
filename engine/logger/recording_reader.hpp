#pragma once

// A recorded file read back for the trend: every column's values over the file's time span, at most
// `points` buckets a column with the least, the greatest and the last value of each, so that hours of
// rows fit a chart's width and no peak is lost. The file is read twice, row by row: its size does not
// matter.
//
// Thread safety: pure function (reads the file).

#include <cstddef>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/result.hpp"

namespace brimlet {

// {"rows", "from", "to" (unix ms), "columns": [{"name", "unit"}], "series": [{"name", "unit", "points":
// [{"t", "min", "max", "last"}, ...]}]}; a bucket no value fell in is left out.
Result<nlohmann::json> read_recording(const std::filesystem::path& file, std::size_t points);

}  // namespace brimlet
