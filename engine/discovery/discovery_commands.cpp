#include "engine/discovery/discovery_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/discovery/network_scan.hpp"
#include "engine/discovery/rtu_detect.hpp"

namespace brimlet {

void register_discovery_commands(CommandTable& table, EngineContext& context) {
  add_async(table, context.executor, "scan_network", {{"subnet"}, {"port"}},
            [](Args args) -> boost::asio::awaitable<TextCommandResult> {
              auto subnet = args.get<std::string>("subnet");
              auto port = args.get<std::uint16_t>("port");
              auto results = co_await scan_network(std::move(subnet), port);
              if (!results) co_return Failure{results.error()};
              co_return JsonText{to_json_text(*results)};
            });

  add_async(table, context.executor, "auto_detect_rtu", {{"portName"}, {"unitId"}},
            [](Args args) -> boost::asio::awaitable<CommandResult> {
              auto port_name = args.get<std::string>("portName");
              auto unit = args.get<std::uint8_t>("unitId");
              auto line = co_await auto_detect_rtu(std::move(port_name), unit);
              if (!line) co_return nlohmann::json(nullptr);
              // Keys in alphabetical order, as nlohmann's object keeps them.
              co_return nlohmann::json{{"baud_rate", line->baud_rate},
                                       {"data_bits", 8},
                                       {"parity", to_name(line->parity)},
                                       {"stop_bits", line->stop_bits}};
            });
}

}  // namespace brimlet
