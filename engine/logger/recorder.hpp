#pragma once

// Recordings of the master's connections: the engine polls a connection's tags on its own schedule
// and writes every poll to rotating files, so recording goes on while the interface is hidden or
// busy elsewhere. At most one recording a connection.
//
// Commands (each takes the master's optional `connection`):
//   record_start   {tags, columns?, everyMs?, format?, rotate?, keep?, name?}   -> {connection, folder, name, format, everyMs}
//   record_stop    {}                  -> {connection, rows, file}
//   record_status  {}                  -> [{connection, state, folder, file, rows, bytes, everyMs, format, startedAt, lastError?}]
//   record_files   {}                  -> [{name, bytes, modified}], newest first
//   record_read    {name, points?}     -> what read_recording gives, with "name"
// Event "recording": one record_status entry, "state" "recording" after each row, "stopped" at its
// end, "failed" when the file cannot be written.
//
// Thread safety: every member may be called from any thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/command_registration.hpp"
#include "engine/engine_context.hpp"
#include "engine/logger/device_poller.hpp"
#include "engine/logger/disk_sync.hpp"

namespace brimlet {

class Recorder {
 public:
  // Files go to `folder`, made at the first recording.
  Recorder(EngineContext& context, std::filesystem::path folder);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void register_commands(CommandTable& table);

  // Stops every recording: no row is written after it. Their tasks end on the executor (which must
  // still run, or be stopped, before the recorder goes).
  void stop_all();

 private:
  struct Recording;
  static boost::asio::awaitable<void> run_recording(std::shared_ptr<Recording> recording, TagRead read, RowSink sink,
                                                    std::function<void()> finished);
  CommandResult start(const Args& args);
  CommandResult stop(const Args& args);
  nlohmann::json status() const;
  CommandResult files() const;
  CommandResult read(const Args& args) const;

  EngineContext& context_;
  const std::filesystem::path folder_;
  std::shared_ptr<DiskSync> sync_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Recording>> recordings_;  // by connection; guarded by mutex_
};

}  // namespace brimlet
