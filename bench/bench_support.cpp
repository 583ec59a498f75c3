#include "bench_support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace brimlet::bench {

SlaveProcess::SlaveProcess(const std::string& which, int threads) {
  std::string program = which == "own" ? BRIMLET_BENCH_SERVER : BRIMLET_LIBMODBUS_PEER;
  if (which != "own" && which != "libmodbus") throw std::runtime_error("unknown slave " + which);
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  auto thread_count = std::to_string(threads);
  char* args[] = {program.data(), const_cast<char*>("tcp-server"), const_cast<char*>("0"), thread_count.data(),
                  nullptr};
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.rfind("port ", 0) != 0) throw std::runtime_error(program + " did not start: " + line);
  port_ = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

SlaveProcess::~SlaveProcess() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

Summary summarise(std::vector<std::int64_t>& samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median_us = static_cast<double>(samples[samples.size() / 2]) / 1000.0;
  s.p99_us = static_cast<double>(samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]) / 1000.0;
  return s;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return argv[i + 1];
  return fallback;
}

}  // namespace brimlet::bench
