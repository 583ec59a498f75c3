#include "engine/monitor/monitor_commands.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/capture/recent_traffic.hpp"
#include "engine/core/command_registration.hpp"
#include "engine/core/hex.hpp"
#include "engine/core/modbus_enums.hpp"
#include "engine/core/size_duration_text.hpp"
#include "engine/monitor/bus_monitor.hpp"
#include "engine/monitor/monitor_summary.hpp"

namespace brimlet {

namespace {

// The one monitor the interface runs, with its capture file and its figures. Frames arrive on the
// monitor's strand; commands come from any thread.
struct GuardedSummary {
  std::mutex mutex;
  MonitorSummary summary;
};

struct MonitorSlot {
  std::mutex mutex;
  std::shared_ptr<BusMonitor> running;
  std::shared_ptr<PcapngWriter> capture;
  std::shared_ptr<GuardedSummary> summary = std::make_shared<GuardedSummary>();
  // As many frames as the Monitor view keeps.
  std::shared_ptr<RecentTraffic> recent = std::make_shared<RecentTraffic>(20000);
};

CaptureDirection direction_of(const MonitorFrame& frame) {
  if (frame.kind == "request") return CaptureDirection::outbound;
  if (frame.kind == "noise") return CaptureDirection::unknown;
  return CaptureDirection::inbound;
}

nlohmann::json summary_json(const MonitorSummary& summary) {
  auto units = nlohmann::json::array();
  for (const auto& [id, u] : summary.units())
    units.push_back({{"unit", id},
                     {"requests", u.requests},
                     {"answers", u.answers},
                     {"exceptions", u.exceptions},
                     {"crcErrors", u.crc_errors},
                     {"unanswered", u.unanswered},
                     {"meanUs", mean_of(u.latencies_us)},
                     {"p99Us", p99_of(u.latencies_us)}});
  return {{"units", units}, {"noise", summary.noise_frames()}};
}

}  // namespace

void register_monitor_commands(CommandTable& table, EngineContext& context) {
  auto slot = std::make_shared<MonitorSlot>();
  auto& events = context.events;

  add_sync(table, "monitor_start",
           {{"port"}, optional_param("tap"), optional_param("baudRate"), optional_param("parity"),
            optional_param("dataBits"), optional_param("stopBits"), optional_param("pcapng"),
            optional_param("pcapngRotate")},
           [slot, &events, executor = context.executor](const Args& args) -> CommandResult {
    MonitorSettings settings;
    settings.port = args.get<std::string>("port");
    if (auto tap = args.get_or<std::string>("tap", ""); !tap.empty()) settings.tap = tap;
    settings.line.baud_rate = args.get_or<std::uint32_t>("baudRate", 9600);
    settings.line.parity = args.get_or<RtuParity>("parity", RtuParity::none);
    settings.line.data_bits = args.get_or<unsigned>("dataBits", 8) == 7 ? 7 : 8;
    settings.line.stop_bits = args.get_or<unsigned>("stopBits", 1) == 2 ? 2 : 1;
    auto capture_path = args.get_or<std::string>("pcapng", "");
    auto rotate = args.get_or<std::string>("pcapngRotate", "");

    std::uint64_t rotate_bytes = 0;
    if (!rotate.empty()) {
      auto size = parse_size(rotate);
      if (!size) return fail(size.error());
      rotate_bytes = *size;
    }
    std::shared_ptr<PcapngWriter> capture;
    if (!capture_path.empty()) {
      auto created = PcapngWriter::create(capture_path, rotate_bytes);
      if (!created) return fail(created.error());
      capture = std::move(*created);
    }

    std::lock_guard lock(slot->mutex);
    if (slot->running) slot->running->stop();
    slot->running.reset();
    auto summary = std::make_shared<GuardedSummary>();
    auto recent = slot->recent;
    recent->clear();
    auto on_frame = [&events, summary, capture, recent](MonitorFrame&& frame) {
      {
        std::lock_guard lock(summary->mutex);
        summary->summary.add(frame);
      }
      recent->add_rtu(frame.time_us, frame.bytes, direction_of(frame));
      if (capture) (void)capture->write_rtu(frame.time_us, frame.bytes, direction_of(frame));
      events.emit_serialized("monitor-frame", to_json_text(frame));
    };
    auto on_end = [&events](const std::string& reason) {
      events.emit("monitor-ended", nlohmann::json{{"reason", reason}});
    };
    auto started = BusMonitor::start(executor, settings, on_frame, on_end);
    if (!started) return fail(started.error());
    slot->running = std::move(*started);
    slot->capture = capture;
    slot->summary = summary;
    nlohmann::json result = {{"warning", nullptr}};
    if (auto warning = latency_warning(settings.port)) result["warning"] = *warning;
    return result;
  });

  add_sync(table, "monitor_stop", Params{}, [slot](const Args&) -> CommandResult {
    std::lock_guard lock(slot->mutex);
    if (slot->running) slot->running->stop();
    slot->running.reset();
    slot->capture.reset();
    return nlohmann::json(nullptr);
  });

  // The frames of the last run as a pcapng file, its bytes in hexadecimal.
  add_sync(table, "monitor_export_pcapng", Params{}, [slot](const Args&) -> CommandResult {
    std::shared_ptr<RecentTraffic> recent;
    {
      std::lock_guard lock(slot->mutex);
      recent = slot->recent;
    }
    auto file = recent->to_pcapng();
    if (!file) return fail(file.error());
    return nlohmann::json{
        {"pcapng", to_hex(std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()))}};
  });

  add_sync(table, "monitor_summary", Params{}, [slot](const Args&) -> CommandResult {
    std::shared_ptr<GuardedSummary> summary;
    {
      std::lock_guard lock(slot->mutex);
      summary = slot->summary;
    }
    std::lock_guard lock(summary->mutex);
    return summary_json(summary->summary);
  });
}

}  // namespace brimlet
