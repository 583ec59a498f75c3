#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "engine/master/tag_value.hpp"

namespace brimlet {

using boost::asio::awaitable;

namespace {

// {"values": [...], "errors": [null or the reason, one per tag]}
nlohmann::json detailed(const TagReads& reads) {
  nlohmann::json errors = nlohmann::json::array();
  for (const auto& e : reads.errors) errors.push_back(e ? nlohmann::json(*e) : nlohmann::json(nullptr));
  return {{"values", reads.values}, {"errors", std::move(errors)}};
}

}  // namespace

void register_tag_commands(CommandTable& table, EngineContext& context) {
  MasterConnections& connections = context.state.master;

  add_async(table, context.executor, "read_tags", [&connections](Args args) -> awaitable<CommandResult> {
    auto tags = args.get<std::vector<ModbusTag>>("tags");
    const bool detail = args.get_or<bool>("detail", false);
    auto master = connections.find(connection_argument(args));
    if (!master) co_return fail("Not connected");
    auto borrowed = co_await borrow_client(*master->client, true);
    if (!borrowed.client) co_return fail(borrowed.busy ? kBusy : "Not connected");
    auto reads = co_await borrowed.client->read(tags);
    if (!co_await finish_with_client(*master, std::move(borrowed.client))) co_return fail("Disconnected");
    if (!reads) co_return Failure{reads.error()};
    if (detail) co_return detailed(*reads);
    co_return nlohmann::json(reads->values);
  });

  add_async(table, context.executor, "write_tag", [&connections](Args args) -> awaitable<CommandResult> {
    auto tag = args.get<ModbusTag>("tag");
    auto value = args.get<PlainNumber>("value").value;
    const auto name = connection_argument(args);
    if (auto refused = write_refusal(tag, value)) co_return fail(std::move(*refused));
    auto master = connections.find(name);
    if (!master) co_return fail("Not connected");
    auto borrowed = co_await borrow_client(*master->client, true);
    if (!borrowed.client) co_return fail(borrowed.busy ? kBusy : "Not connected");
    auto written = co_await borrowed.client->write(tag, value);
    if (!co_await finish_with_client(*master, std::move(borrowed.client))) co_return fail("Disconnected");
    if (!written) co_return Failure{written.error()};
    co_return nlohmann::json(nullptr);
  });
}

}  // namespace brimlet
