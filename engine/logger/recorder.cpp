#include "engine/logger/recorder.hpp"

#include <algorithm>
#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/spawn.hpp"
#include "engine/logger/device_poller.hpp"
#include "engine/logger/recording_reader.hpp"
#include "engine/logger/rotating_log.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_connections.hpp"

namespace brimlet {
namespace asio = boost::asio;
using asio::awaitable;

namespace {

// How long a poll of the recording waits for the connection while the interface's own polls use it.
constexpr auto kBusyRetry = std::chrono::milliseconds(5);
constexpr int kBusyTries = 400;

// A plain file name of this folder's recordings: no folder part, not hidden.
bool recording_name(const std::string& name) {
  const std::filesystem::path path(name);
  const auto extension = path.extension();
  return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos && name[0] != '.' &&
         name.find('\0') == std::string::npos && (extension == ".csv" || extension == ".jsonl");
}

}  // namespace

struct Recorder::Recording {
  std::string connection;
  PollTarget target;
  LogFormat format = LogFormat::csv;
  std::string name;
  std::uint64_t started_at = 0;
  std::atomic<bool> stop{false};
  std::unique_ptr<RotatingLog> log;  // used by the recording's task only
  std::shared_ptr<DiskSync> sync;    // outlives the log

  mutable std::mutex mutex;  // guards what status() reads
  std::string file;
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
  std::string last_error;
  std::string state = "recording";

  nlohmann::json describe(const std::filesystem::path& folder) const {
    std::lock_guard lock(mutex);
    nlohmann::json entry = {{"connection", connection}, {"state", state},
                            {"folder", folder.string()}, {"file", file},
                            {"rows", rows},             {"bytes", bytes},
                            {"everyMs", target.every.count()}, {"format", log_extension(format)},
                            {"startedAt", started_at}};
    if (!last_error.empty()) entry["lastError"] = last_error;
    return entry;
  }
};

awaitable<void> Recorder::run_recording(std::shared_ptr<Recording> recording, TagRead read, RowSink sink,
                                        std::function<void()> finished) {
  co_await poll_rows(recording->target, 0, std::move(read), std::move(sink), recording->stop);
  recording->log.reset();
  {
    std::lock_guard lock(recording->mutex);
    if (recording->state == "recording") recording->state = "stopped";
  }
  finished();
}

Recorder::Recorder(EngineContext& context, std::filesystem::path folder)
    : context_(context), folder_(std::filesystem::absolute(folder)), sync_(std::make_shared<DiskSync>()) {}

Recorder::~Recorder() { stop_all(); }

void Recorder::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto& [name, recording] : recordings_) recording->stop = true;
}

void Recorder::register_commands(CommandTable& table) {
  add_sync(table, "record_start",
           {{"tags"}, optional_param("columns"), optional_param("everyMs"), optional_param("format"),
            optional_param("rotate"), optional_param("keep"), optional_param("name"), connection_param()},
           [this](const Args& args) { return start(args); });
  add_sync(table, "record_stop", {connection_param()}, [this](const Args& args) { return stop(args); });
  add_sync(table, "record_status", Params{}, [this](const Args&) -> CommandResult { return status(); });
  add_sync(table, "record_files", Params{}, [this](const Args&) { return files(); });
  add_sync(table, "record_read", {{"name"}, optional_param("points")}, [this](const Args& args) { return read(args); });
}

CommandResult Recorder::start(const Args& args) {
  auto recording = std::make_shared<Recording>();
  recording->connection = connection_argument(args);
  recording->target.tags = args.get<std::vector<ModbusTag>>("tags");
  if (recording->target.tags.empty()) return fail("Nothing to record: no tags");
  const auto& raw_columns = args.raw().value("columns", nlohmann::json::array());
  if (!raw_columns.is_array()) return fail("columns: not a list of {\"name\", \"unit\"}");
  const std::vector<nlohmann::json> columns(raw_columns.begin(), raw_columns.end());
  if (!columns.empty() && columns.size() != recording->target.tags.size())
    return fail("columns: " + std::to_string(columns.size()) + " given for " +
                std::to_string(recording->target.tags.size()) + " tags");
  for (std::size_t i = 0; i < recording->target.tags.size(); ++i) {
    LoggedColumn column{recording->target.tags[i].name, ""};
    if (!columns.empty()) {
      const auto& given = columns[i];
      if (!given.is_object() || !given.value("name", nlohmann::json()).is_string())
        return fail("columns: entry " + std::to_string(i + 1) + " is not {\"name\", \"unit\"}");
      column.name = given["name"].get<std::string>();
      if (given.contains("unit") && given["unit"].is_string()) column.unit = given["unit"].get<std::string>();
    }
    recording->target.columns.push_back(std::move(column));
  }
  const auto every = args.get_or<std::uint64_t>("everyMs", 1000);
  if (every < 10 || every > 86'400'000) return fail("everyMs: " + std::to_string(every) + " is not from 10 to 86400000");
  recording->target.every = std::chrono::milliseconds(every);
  const auto format = args.get_or<std::string>("format", "csv");
  if (format != "csv" && format != "jsonl") return fail("format: \"" + format + "\" is neither csv nor jsonl");
  recording->format = format == "csv" ? LogFormat::csv : LogFormat::jsonl;
  Rotation rotation;
  if (const auto rotate = args.get_or<std::string>("rotate", ""); !rotate.empty()) {
    auto parsed = parse_rotation(rotate);
    if (!parsed) return fail("rotate: " + parsed.error());
    rotation = *parsed;
  }
  const auto keep = args.get_or<std::uint32_t>("keep", 0);
  recording->name = safe_file_stem(args.get_or<std::string>("name", recording->connection));
  recording->started_at = unix_millis();
  recording->sync = sync_;

  // A connection is set up from its connecting command's success to its disconnect.
  auto master = context_.state.master.find(recording->connection);
  if (!master || master->description->get().is_null()) return fail("Not connected");
  {
    std::lock_guard lock(mutex_);
    if (recordings_.count(recording->connection)) return fail("Already recording on " + recording->connection);
    auto log = RotatingLog::open({folder_, recording->name, log_extension(recording->format),
                                  log_header(recording->format, recording->target.columns), rotation, keep, sync_.get()});
    if (!log) return fail(log.error());
    recording->log = std::move(*log);
    recordings_[recording->connection] = recording;
  }

  auto& connections = context_.state.master;
  TagRead read = [&connections, recording]() -> awaitable<Result<TagReads>> {
    auto executor = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt < kBusyTries; ++attempt) {
      auto master = connections.find(recording->connection);
      if (!master) co_return fail("Not connected");
      auto borrowed = co_await borrow_client(*master->client, true);
      if (borrowed.client) {
        auto reads = co_await borrowed.client->read(recording->target.tags);
        if (!co_await finish_with_client(*master, std::move(borrowed.client))) co_return fail("Disconnected");
        co_return reads;
      }
      if (!borrowed.busy) co_return fail("Not connected");
      asio::steady_timer pause(executor, kBusyRetry);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return fail(kBusy);
  };
  auto& events = context_.events;
  const auto folder = folder_;
  RowSink sink = [recording, &events, folder](const LogRow& row) {
    auto written = recording->log->write(row.time, log_line(recording->format, recording->target.columns, row));
    {
      std::lock_guard lock(recording->mutex);
      recording->file = recording->log->current_file().filename().string();
      recording->bytes = recording->log->file_bytes();
      if (written) {
        recording->rows = recording->log->rows();
        recording->last_error = row.error;
      } else {
        recording->last_error = written.error();
        recording->state = "failed";
      }
    }
    events.emit("recording", recording->describe(folder));
    return written.ok();
  };
  // A recording that ends on its own (its file failed) leaves the table; one stopped by record_stop
  // already has.
  auto finished = [this, recording, &events, folder] {
    {
      std::lock_guard lock(mutex_);
      auto found = recordings_.find(recording->connection);
      if (found != recordings_.end() && found->second == recording) recordings_.erase(found);
    }
    events.emit("recording", recording->describe(folder));
  };
  spawn_task(context_.executor, run_recording(recording, std::move(read), std::move(sink), std::move(finished)),
             "recording");
  return nlohmann::json{{"connection", recording->connection},
                        {"folder", folder_.string()},
                        {"name", recording->name},
                        {"format", format},
                        {"everyMs", every}};
}

CommandResult Recorder::stop(const Args& args) {
  const auto connection = connection_argument(args);
  std::shared_ptr<Recording> recording;
  {
    std::lock_guard lock(mutex_);
    auto found = recordings_.find(connection);
    if (found == recordings_.end()) return fail("Not recording on " + connection);
    recording = found->second;
    recordings_.erase(found);
  }
  recording->stop = true;
  std::lock_guard lock(recording->mutex);
  return nlohmann::json{{"connection", connection}, {"rows", recording->rows}, {"file", recording->file}};
}

nlohmann::json Recorder::status() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::json::array();
  for (const auto& [name, recording] : recordings_) list.push_back(recording->describe(folder_));
  return list;
}

CommandResult Recorder::files() const {
  struct File {
    std::string name;
    std::uint64_t bytes;
    std::int64_t modified;
  };
  std::vector<File> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const auto name = entry.path().filename().string();
    if (!recording_name(name) || !entry.is_regular_file(error)) continue;
    const auto modified = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(entry.last_write_time(error)).time_since_epoch());
    found.push_back({name, entry.file_size(error), modified.count()});
  }
  std::sort(found.begin(), found.end(), [](const File& a, const File& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
  });
  auto list = nlohmann::json::array();
  for (const auto& file : found) list.push_back({{"name", file.name}, {"bytes", file.bytes}, {"modified", file.modified}});
  return list;
}

CommandResult Recorder::read(const Args& args) const {
  const auto name = args.get<std::string>("name");
  if (!recording_name(name)) return fail("\"" + name + "\" is not a recording's file name");
  const auto points = args.get_or<std::uint32_t>("points", 1500);
  auto read = read_recording(folder_ / name, points);
  if (!read) return read;
  (*read)["name"] = name;
  return read;
}

}  // namespace brimlet
