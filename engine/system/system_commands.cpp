#include "engine/system/system_commands.hpp"

#include "engine/core/command_registration.hpp"
#include "engine/system/child_process.hpp"
#include "engine/system/openable_url.hpp"
#include "engine/system/serial_ports.hpp"

namespace brimlet {

namespace {

// The desktop's opener for documents and addresses.
#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

void register_system_commands(CommandTable& table, EngineContext& /*context*/) {
  add_sync(table, "list_serial_ports", Params{}, [](const Args&) -> CommandResult {
    auto ports = list_serial_ports();
    if (!ports) return Failure{ports.error()};
    return nlohmann::json(*ports);
  });

  add_sync(table, "open_url", {{"url"}}, [](const Args& args) -> CommandResult {
    auto url = args.get<std::string>("url");
    if (auto openable = check_openable_url(url); !openable) return Failure{openable.error()};
    // The text is the opener's only argument; no shell ever sees it, and starting with a scheme it
    // cannot be taken for an option.
    auto started = spawn_detached({kOpener, url});
    if (!started) return Failure{started.error()};
    return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
