#pragma once

// A program started for a test: its first line on standard output, its standard error as it grows,
// signals and its exit code. Killed when the test lets go of it early.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlet::test {

using namespace std::chrono_literals;

// The environment of this process with `changes` applied; a change without a value removes the name.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Spawned {
 public:
  Spawned(std::vector<std::string> argv, const EnvChanges& env);
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  bool started() const { return pid_ > 0; }

  // The first line on standard output, without its newline; nothing on end of output or time-out.
  std::optional<std::string> first_line(std::chrono::milliseconds limit = 60s);

  // Waits until standard error holds `text`.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds limit = 60s);
  std::string stderr_text();

  void signal(int sig);
  // The exit code once the process has ended, -signal when a signal ended it; nothing after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 60s);

 private:
  struct Errors;
  pid_t pid_ = -1;
  int out_ = -1;
  std::shared_ptr<Errors> errors_;
  std::optional<int> exit_code_;
};

}  // namespace brimlet::test
