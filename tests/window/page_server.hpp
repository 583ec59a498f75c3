#pragma once

// A minimal HTTP server on loopback for a test page: every GET of "/" answers the page, anything else
// an empty 204. It records the paths asked for, so a test can see what a web view loaded.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimlet::test {

using namespace std::chrono_literals;

class PageServer {
 public:
  explicit PageServer(std::string page);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;

  std::vector<std::string> requests();
  // Waits until `path` has been asked for `times` times in all.
  bool wait_for(const std::string& path, std::size_t times = 1, std::chrono::milliseconds limit = 60s);

 private:
  void serve();
  void answer(int client);

  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace brimlet::test
