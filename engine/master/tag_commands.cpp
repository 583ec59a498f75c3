#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/json_write.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "engine/master/tag_block.hpp"
#include "engine/master/tag_value.hpp"

namespace brimlet {

using boost::asio::awaitable;

namespace {

// [value, ...], or with `detail` {"values": [...], "errors": [null or the reason, one per tag]}: written
// as text, since a poll answers many values many times a second.
JsonText reads_json(const TagReads& reads, bool detail) {
  JsonText json;
  auto& out = json.text;
  out.reserve(reads.values.size() * (detail ? 24 : 19) + 32);
  if (detail) out += "{\"values\":";
  out += '[';
  for (std::size_t i = 0; i < reads.values.size(); ++i) {
    if (i != 0) out += ',';
    append_json(out, reads.values[i]);
  }
  out += ']';
  if (!detail) return json;
  out += ",\"errors\":[";
  for (std::size_t i = 0; i < reads.errors.size(); ++i) {
    if (i != 0) out += ',';
    if (reads.errors[i]) json_write::string(out, *reads.errors[i]);
    else out += "null";
  }
  out += "]}";
  return json;
}

// Reads `tags` on the named connection: their values, or with `detail` their values and errors.
awaitable<TextCommandResult> read_on(MasterConnections& connections, const std::string& name,
                                     const std::vector<ModbusTag>& tags, bool detail) {
  auto master = connections.find(name);
  if (!master) co_return fail("Not connected");
  auto borrowed = co_await borrow_client(*master->client, true);
  if (!borrowed.client) co_return fail(borrowed.busy ? kBusy : "Not connected");
  auto reads = co_await borrowed.client->read(tags);
  if (!co_await finish_with_client(*master, std::move(borrowed.client))) co_return fail("Disconnected");
  if (!reads) co_return Failure{reads.error()};
  co_return reads_json(*reads, detail);
}

}  // namespace

void register_tag_commands(CommandTable& table, EngineContext& context) {
  MasterConnections& connections = context.state.master;

  add_async(table, context.executor, "read_tags", {{"tags"}, optional_param("detail"), connection_param()},
            [&connections](Args args) -> awaitable<TextCommandResult> {
              auto tags = args.get<std::vector<ModbusTag>>("tags");
              const bool detail = args.get_or<bool>("detail", false);
              co_return co_await read_on(connections, connection_argument(args), tags, detail);
            });

  // The same read, the tags named as blocks: what a poll sends.
  add_async(table, context.executor, "read_blocks", {{"blocks"}, optional_param("detail"), connection_param()},
            [&connections](Args args) -> awaitable<TextCommandResult> {
              auto tags = expand_blocks(args.get<std::vector<TagBlock>>("blocks"));
              const bool detail = args.get_or<bool>("detail", false);
              if (!tags) co_return Failure{tags.error()};
              co_return co_await read_on(connections, connection_argument(args), *tags, detail);
            });

  add_async(table, context.executor, "write_tag", {{"tag"}, {"value"}, connection_param()},
            [&connections](Args args) -> awaitable<CommandResult> {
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
