#pragma once

// The application services the interface reaches through the command table besides the engine's
// commands:
//   updater_check                 -> null, or {"handle", "currentVersion", "version", "date", "body"}
//   updater_download_and_install  {"handle"} -> null once installed; emits "update-progress" events
//   process_restart               -> starts the program again (no reply on success)
//
// Call once at start-up, before the first invocation: it records the running program's file and
// arguments, which restart and install use.

#include <boost/asio/any_io_executor.hpp>

#include "app/update/updater_settings.hpp"
#include "engine/core/command_table.hpp"
#include "engine/core/event_bus.hpp"

namespace brimlet {

// `events` must outlive `table`. Downloads run on a worker thread of their own, never on `executor`.
void register_app_services(CommandTable& table, boost::asio::any_io_executor executor, EventBus& events,
                           const UpdaterSettings& settings);

}  // namespace brimlet
