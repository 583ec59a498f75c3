#pragma once

// The request log of `brimlet simulate --log FILE`: one JSON line per request (the request record with
// the device's name). The fleet's loop only appends the line to a buffer; a thread of its own writes the
// buffer out every 100 ms (sooner when it grows past 256 KB), so a slow disk never holds up an answer.
// The file is emptied at open.
//
// Thread safety: add() from one thread at a time (the fleet's loop); the destructor writes what is left.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/result.hpp"
#include "engine/core/unique_fd.hpp"
#include "engine/device/request_record.hpp"

namespace brimlet {

class RequestLogFile {
 public:
  static Result<std::unique_ptr<RequestLogFile>> open(const std::filesystem::path& path);
  ~RequestLogFile();
  RequestLogFile(const RequestLogFile&) = delete;
  RequestLogFile& operator=(const RequestLogFile&) = delete;

  void add(const SlaveLogEntry& entry, std::string_view device, std::uint32_t holding_end);

  // Writes everything added so far and returns once it is in the file.
  void flush();

 private:
  RequestLogFile(UniqueFd fd, std::string path);
  void run();
  void write_out(std::string& lines);

  UniqueFd fd_;
  std::string path_;
  std::string line_;     // the line being made, its buffer kept
  std::string message_;  // its message
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::string pending_;
  std::uint64_t added_ = 0, done_ = 0;  // bytes handed over and written out
  bool stopping_ = false;
  bool flush_wanted_ = false;
  std::atomic<bool> failed_ = false;  // set by the writer
  std::thread writer_;
};

}  // namespace brimlet
