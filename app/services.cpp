#include "app/services.hpp"

#include "engine/core/command_registration.hpp"

namespace brimlet {

const char* app_version() { return BRIMLET_VERSION; }

void register_interface_services(CommandTable& table, Storage& storage) {
  // Synchronous: each is a map access and at most one small file write.
  add_sync(table, "storage_get_all", Params{}, [&storage](const Args&) -> CommandResult {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [key, value] : storage.all()) out[key] = value;
    return out;
  });
  add_sync(table, "storage_set", {{"key"}, {"value"}}, [&storage](const Args& args) -> CommandResult {
    auto key = args.get<std::string>("key");
    auto value = args.get<std::string>("value");
    if (auto written = storage.set(std::move(key), std::move(value)); !written) return fail(written.error());
    return nlohmann::json(nullptr);
  });
  add_sync(table, "storage_remove", {{"key"}}, [&storage](const Args& args) -> CommandResult {
    if (auto written = storage.remove(args.get<std::string>("key")); !written) return fail(written.error());
    return nlohmann::json(nullptr);
  });
  add_sync(table, "app_version", Params{}, [](const Args&) -> CommandResult { return nlohmann::json(app_version()); });
}

}  // namespace brimlet
