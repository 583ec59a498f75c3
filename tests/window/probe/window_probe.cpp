// Shows one address in the desktop window, as brimlet shows the interface, for tests that need a page
// of their own in it. SIGTERM or SIGINT closes the window. The window's developer log goes to
// standard error.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/window/window.hpp"
#include "engine/core/dev_log.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe URL\n");
    return 2;
  }
  brimlet::set_dev_log_enabled(true);

  // Blocked before any other thread exists, so that only the waiting thread below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto made = brimlet::make_window();
  if (!made) {
    std::fprintf(stderr, "window_probe: %s\n", made.error().c_str());
    return 2;
  }
  auto& window = *made;
  std::thread([&window, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    window->quit();
  }).detach();
  window->run(argv[1]);
  // The waiting thread may still refer to the window.
  std::fflush(nullptr);
  _exit(0);
}
