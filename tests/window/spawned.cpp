#include "tests/window/spawned.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/posix_io.hpp"

extern char** environ;

namespace brimlet::test {

// Standard error is read by a thread of its own so that a chatty child never blocks on a full pipe.
struct Spawned::Errors {
  std::mutex mutex;
  std::condition_variable grown;
  std::string text;
  std::thread reader;
};

namespace {

std::vector<std::string> environment(const EnvChanges& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Spawned::Spawned(std::vector<std::string> argv, const EnvChanges& env) : errors_(std::make_shared<Errors>()) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  auto envp_strings = environment(env);
  auto args = c_strings(argv);
  auto envp = c_strings(envp_strings);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  errors_->reader = std::thread([errors = errors_, fd = err[0]] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      std::lock_guard lock(errors->mutex);
      errors->text.append(buf, static_cast<std::size_t>(n));
      errors->grown.notify_all();
    }
    close(fd);
  });
}

Spawned::~Spawned() {
  if (pid_ > 0 && !exit_code_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_);
  // Helpers the child started may keep its standard error open; the reader ends with them.
  errors_->reader.detach();
}

std::optional<std::string> Spawned::first_line(std::chrono::milliseconds limit) {
  return brimlet::test_io::read_line(out_, limit);
}

bool Spawned::wait_for_stderr(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(errors_->mutex);
  return errors_->grown.wait_for(lock, limit, [&] { return errors_->text.find(text) != std::string::npos; });
}

std::string Spawned::stderr_text() {
  std::lock_guard lock(errors_->mutex);
  return errors_->text;
}

void Spawned::signal(int sig) {
  if (pid_ > 0 && !exit_code_) kill(pid_, sig);
}

std::optional<int> Spawned::wait_exit(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace brimlet::test
