// make_window() of the executable: loads the window module it carries (window_module.hpp) from memory
// the first time a window is wanted.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "app/window/window_module.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/system/child_process.hpp"

// The module's bytes, placed in the executable by window_module_blob.cpp.
extern "C" const char brimlet_window_module[];
extern "C" const char brimlet_window_module_end[];

namespace brimlet {
namespace {

constexpr const char* kHeadlessHint = "; start `brimlet --headless` and open the printed address in a browser";

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Copies the module into an anonymous memory file and loads it from there: nothing is written to
// disk, and the module always matches the executable (an update replaces both at once).
Result<MakeWindowFunction> load_module() {
  const int fd = ::memfd_create("brimlet-window", MFD_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot hold the window module in memory: ") + std::strerror(errno));
  const char* at = brimlet_window_module;
  while (at < brimlet_window_module_end) {
    const ssize_t written = ::write(fd, at, static_cast<std::size_t>(brimlet_window_module_end - at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      ::close(fd);
      return fail(std::string("cannot hold the window module in memory: ") + std::strerror(error));
    }
    at += written;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Never unloaded: GTK cannot be shut down and started again.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ::close(fd);  // the loader keeps its own mapping
  if (module == nullptr) return fail(std::string("cannot load the window toolkit: ") + ::dlerror());
  void* make = ::dlsym(module, kMakeWindowSymbol);
  if (make == nullptr) return fail(std::string("the window module is incomplete: ") + ::dlerror());
  return reinterpret_cast<MakeWindowFunction>(make);
}

}  // namespace

Result<std::unique_ptr<Window>> make_window() {
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY"))
    return fail(std::string("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)") +
                kHeadlessHint);
  static std::mutex loading;
  static std::optional<Result<MakeWindowFunction>> loaded;
  std::lock_guard lock(loading);
  if (!loaded) loaded.emplace(load_module());
  if (!*loaded) return fail(loaded->error() + kHeadlessHint);

  static const WindowHost host{dev_log_enabled(), &dev_log_line, &spawn_detached};
  Result<std::unique_ptr<Window>> made = fail("the window module made no window");
  loaded->value()(&host, &made);
  if (!made) return fail(made.error() + kHeadlessHint);
  return made;
}

}  // namespace brimlet
