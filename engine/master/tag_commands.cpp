#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "engine/master/tag_value.hpp"

namespace brimlet {

using boost::asio::awaitable;

void register_tag_commands(CommandTable& table, EngineContext& context) {
  AppState& state = context.state;

  add_async(table, context.executor, "read_tags", [&state](Args args) -> awaitable<CommandResult> {
    auto tags = args.get<std::vector<ModbusTag>>("tags");
    auto client = co_await take_client(*state.master.client);
    if (!client) co_return fail("Not connected");
    auto values = co_await client->read(tags);
    if (!co_await finish_with_client(state.master, std::move(client))) co_return fail("Disconnected");
    if (!values) co_return Failure{values.error()};
    co_return nlohmann::json(*values);
  });

  add_async(table, context.executor, "write_tag", [&state](Args args) -> awaitable<CommandResult> {
    auto tag = args.get<ModbusTag>("tag");
    auto value = args.get<PlainNumber>("value").value;
    if (auto refused = write_refusal(tag, value)) co_return fail(std::move(*refused));
    auto client = co_await take_client(*state.master.client);
    if (!client) co_return fail("Not connected");
    auto written = co_await client->write(tag, value);
    if (!co_await finish_with_client(state.master, std::move(client))) co_return fail("Disconnected");
    if (!written) co_return Failure{written.error()};
    co_return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
