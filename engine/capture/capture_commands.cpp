#include "engine/capture/capture_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/capture/traffic_capture.hpp"
#include "engine/core/command_registration.hpp"
#include "engine/core/size_duration_text.hpp"

namespace brimlet {

namespace {

nlohmann::json status_json() {
  nlohmann::json status = {{"file", nullptr}, {"error", nullptr}};
  if (auto file = capture_file()) status["file"] = file->string();
  if (auto error = take_capture_error(); !error.empty()) status["error"] = error;
  return status;
}

}  // namespace

void register_capture_commands(CommandTable& table, EngineContext&) {
  add_sync(table, "capture_start", {{"file"}, optional_param("rotate")}, [](const Args& args) -> CommandResult {
    auto file = args.get<std::string>("file");
    if (file.empty()) return fail("file: a capture file is needed");
    std::uint64_t rotate_bytes = 0;
    if (auto rotate = args.get_or<std::string>("rotate", ""); !rotate.empty()) {
      auto size = parse_size(rotate);
      if (!size) return fail("rotate: " + size.error());
      rotate_bytes = *size;
    }
    if (auto started = start_capture(file, rotate_bytes); !started) return fail(started.error());
    return status_json();
  });
  add_sync(table, "capture_stop", Params{}, [](const Args&) -> CommandResult {
    stop_capture();
    return status_json();
  });
  add_sync(table, "capture_status", Params{}, [](const Args&) -> CommandResult { return status_json(); });
}

}  // namespace brimlet
