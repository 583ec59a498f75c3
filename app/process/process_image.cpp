#include "app/process/process_image.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace brimlet {
namespace {

Status mark_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return success();
  // Kernels before 5.11 lack the flag: mark the open descriptors one by one.
  std::error_code error;
  std::vector<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    try {
      open.push_back(std::stoi(entry.path().filename().string()));
    } catch (const std::exception&) {
    }
  }
  if (error) return fail("cannot list open files (" + error.message() + ")");
  for (int fd : open)
    if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return success();
}

}  // namespace

Result<ProcessImage> ProcessImage::capture() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program's file: " + error.message());

  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return fail("cannot read the program's arguments");
  ProcessImage image{std::move(executable), {}};
  for (std::size_t start = 0; start < raw.size();) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    image.arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (image.arguments.empty()) image.arguments.push_back(image.executable.string());
  return image;
}

Status restart(const ProcessImage& image) {
  std::vector<char*> argv;
  for (const auto& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The new image must not inherit sockets, serial ports opened exclusively, or pipes. Should exec
  // fail, the descriptors stay marked, which programs this process starts later are better off with.
  if (auto s = mark_close_on_exec(); !s) return fail("cannot restart: " + s.error());
  // An engine thread may block signals; the new program starts with none blocked.
  sigset_t none, previous;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &previous);

  // exec discards what stdio still buffers.
  std::fflush(nullptr);
  ::execv(image.executable.c_str(), argv.data());
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fail("cannot restart " + image.executable.string() + ": " + std::strerror(error));
}

}  // namespace brimlet
