#include "engine/discovery/discovery_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/discovery/network_scan.hpp"

namespace brimlet {

void register_discovery_commands(CommandTable& table, EngineContext& context) {
  add_async(table, context.executor, "scan_network", [](Args args) -> boost::asio::awaitable<CommandResult> {
    auto subnet = args.get<std::string>("subnet");
    auto port = args.get<std::uint16_t>("port");
    auto results = co_await scan_network(std::move(subnet), port);
    if (!results) co_return Failure{results.error()};
    co_return nlohmann::json(*results);
  });
}

}  // namespace brimlet
