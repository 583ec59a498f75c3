#include "engine/fleet/request_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/core/dev_log.hpp"

namespace brimlet {

namespace {

constexpr auto kWriteEvery = std::chrono::milliseconds(100);
constexpr std::size_t kWriteAt = 256 * 1024;

}  // namespace

Result<std::unique_ptr<RequestLogFile>> RequestLogFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
  return std::unique_ptr<RequestLogFile>(new RequestLogFile(UniqueFd(fd), path.string()));
}

RequestLogFile::RequestLogFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
  writer_ = std::thread([this] { run(); });
}

RequestLogFile::~RequestLogFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void RequestLogFile::add(const SlaveLogEntry& entry, std::string_view device, std::uint32_t holding_end) {
  line_.clear();
  message_.clear();
  append_request_message(message_, entry, holding_end);
  append_json(line_, entry, device, message_);
  line_ += '\n';
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    pending_ += line_;
    added_ += line_.size();
    wake = pending_.size() >= kWriteAt;
  }
  if (wake) wake_.notify_one();
}

void RequestLogFile::flush() {
  std::unique_lock lock(mutex_);
  const auto target = added_;
  flush_wanted_ = true;
  wake_.notify_one();
  written_.wait(lock, [&] { return done_ >= target || failed_; });
}

void RequestLogFile::write_out(std::string& lines) {
  std::size_t at = 0;
  while (at < lines.size() && !failed_) {
    auto n = ::write(fd_.get(), lines.data() + at, lines.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Reported once; the fleet goes on serving without its log.
      std::fprintf(stderr, "brimlet simulate: --log %s: %s: no more requests are logged\n", path_.c_str(),
                   std::strerror(errno));
      failed_ = true;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
}

void RequestLogFile::run() {
  std::string lines;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kWriteEvery, [&] { return stopping_ || flush_wanted_ || pending_.size() >= kWriteAt; });
    flush_wanted_ = false;
    const bool last = stopping_;
    lines.clear();
    lines.swap(pending_);
    const auto size = lines.size();
    lock.unlock();
    if (!lines.empty()) write_out(lines);
    lock.lock();
    done_ += size;
    written_.notify_all();
    if (last) return;
  }
}

}  // namespace brimlet
