#include "app/run.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include "app/data_dir.hpp"
#include "app/options.hpp"
#include "app/serve_support.hpp"
#include "app/server/interface_server.hpp"
#include "app/services.hpp"
#include "app/update/app_services.hpp"
#include "app/storage/storage.hpp"
#include "app/token.hpp"
#include "app/window/window.hpp"
#include "engine/capture/traffic_capture.hpp"
#include "engine/core/dev_log.hpp"
#include "engine/engine.hpp"
#include "engine/logger/recorder.hpp"

namespace brimlet {
namespace {

namespace net = boost::asio;

// How long stop waits for connections to finish their closing handshakes.
constexpr auto close_grace = std::chrono::seconds(1);

int fatal(const std::string& message) {
  std::fprintf(stderr, "brimlet: %s\n", message.c_str());
  return 1;
}

int serve(const Options& options, const std::string& token, Storage& storage, Window* window,
          const UpdaterSettings& updater, const std::filesystem::path& recordings) {
  // Declared before the io_context so that they outlive it: destroying the io_context destroys the
  // pending tasks, which still refer to them.
  EventBus events;
  CommandTable commands;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Recorder> recorder;

  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  // Concurrency hint 1 while `threads` threads run it: work a handler posts (a command started by a
  // WebSocket frame, the reply to it) stays on the thread that posted it instead of waking another,
  // which halves a command's round trip through the wire. Locking stays on, so every thread may run
  // any handler; the others take what arrives from outside (the slave's loop, blocking work).
  net::io_context io(1);
  engine = std::make_unique<Engine>(io.get_executor(), events);
  engine->register_commands(commands);
  recorder = std::make_unique<Recorder>(engine->context(), recordings);
  recorder->register_commands(commands);
  register_interface_services(commands, storage);
  register_app_services(commands, io.get_executor(), events, updater);

  std::atomic<bool> stop_requested{false};
  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    stop_requested = true;
    stop_requested.notify_all();
    if (window != nullptr) window->quit();
  });

  ServerConfig config;
  config.token = token;
  config.stored_theme = [&storage] { return storage.get("brimlet-theme"); };
  InterfaceServer server(io.get_executor(), commands, events, std::move(config));
  auto bound = server.listen(options.listen);
  if (!bound) return fatal(bound.error());

  auto work = net::make_work_guard(io);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&io] { run_io(io); });

  const std::string url = interface_url(*bound, token);
  std::printf("Brimlet UI: %s\n", url.c_str());
  std::fflush(stdout);

  if (window != nullptr) {
    window->run(url);
  } else {
    stop_requested.wait(false);
  }

  dev_log("stopping");
  // The engine lets go of its connections, servers and tasks while the threads still run them.
  recorder->stop_all();
  net::co_spawn(io, engine->close(), net::use_future).wait_for(std::chrono::seconds(2));
  server.stop();
  if (!server.wait_closed(close_grace)) dev_log("some interface connections did not close in time");
  work.reset();
  io.stop();
  for (auto& t : pool) t.join();
  return 0;
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, UpdaterSettings::from_build()); }

int run(int argc, char** argv, const UpdaterSettings& updater) {
  auto parsed = parse_options(argc, argv);
  if (auto* exit = std::get_if<ExitNow>(&parsed)) return exit->code;
  const Options& options = std::get<Options>(parsed);
  set_dev_log_enabled(options.verbose);
  raise_descriptor_limit();

  std::unique_ptr<Window> window;
  if (!options.headless) {
    auto made = make_window();
    if (!made) {
      std::fprintf(stderr, "brimlet: %s\n", made.error().c_str());
      return 2;
    }
    window = std::move(*made);
  }

  std::string token;
  if (options.token) {
    token = *options.token;
  } else {
    auto fresh = random_token();
    if (!fresh) return fatal(fresh.error());
    token = std::move(*fresh);
  }

  std::filesystem::path data_dir;
  if (options.data_dir) {
    data_dir = *options.data_dir;
  } else {
    auto found = default_data_dir();
    if (!found) return fatal(found.error());
    data_dir = std::move(*found);
  }
  if (auto prepared = prepare_data_dir(data_dir); !prepared) return fatal(prepared.error());

  dev_log("data directory: ", data_dir.string());
  auto opened = Storage::open(data_dir);
  if (!opened) return fatal(opened.error());
  if (opened->set_aside)
    std::fprintf(stderr, "brimlet: the stored interface data could not be read; it was kept as %s\n",
                 opened->set_aside->c_str());

  if (options.capture) {
    if (auto capturing = start_capture(options.capture->file, options.capture->rotate_bytes); !capturing)
      return fatal("--pcapng " + capturing.error());
  }
  return serve(options, token, *opened->storage, window.get(), updater, data_dir / "recordings");
}

}  // namespace brimlet
