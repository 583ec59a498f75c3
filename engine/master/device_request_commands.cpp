// Requests beyond reads and writes: mask write, read/write multiple registers, device identification,
// diagnostics echo, report server id and a raw request of any function. Each borrows the client as
// read_tags does and is logged in the traffic log like any other request.

#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/command_registration.hpp"
#include "engine/core/hex.hpp"
#include "engine/master/client_slot.hpp"
#include "engine/master/master_commands.hpp"
#include "engine/master/modbus_client.hpp"
#include "modbus/device_identification.hpp"
#include "modbus/diagnostics.hpp"
#include "modbus/register_requests.hpp"

namespace brimlet {

namespace mb = modbus;
using boost::asio::awaitable;
using nlohmann::json;

namespace {

// Runs `request` with the client of the connection named `name` borrowed from its slot, as read_tags
// does.
template <class Request>
awaitable<CommandResult> with_client(MasterConnections& connections, const std::string& name, Request request) {
  auto master = connections.find(name);
  if (!master) co_return fail("Not connected");
  auto borrowed = co_await borrow_client(*master->client, true);
  if (!borrowed.client) co_return fail(borrowed.busy ? kBusy : "Not connected");
  auto result = co_await request(*borrowed.client);
  if (!co_await finish_with_client(*master, std::move(borrowed.client))) co_return fail("Disconnected");
  co_return result;
}

Failure exception_failure(mb::ExceptionCode code) { return fail("Exception: " + mb::exception_name(code)); }

// An AnswerCheck from a decoder whose result is kept in `out`.
template <class T, class Decode>
AnswerCheck decoding_into(std::optional<T>& out, Decode decode) {
  return [&out, decode](std::span<const std::uint8_t> data) -> std::optional<std::string> {
    auto decoded = decode(data);
    if (auto* error = std::get_if<mb::ResponseError>(&decoded)) return error->text;
    out = std::get<T>(std::move(decoded));
    return std::nullopt;
  };
}

std::vector<std::uint8_t> hex_argument(const Args& args, std::string_view key, std::size_t limit) {
  auto bytes = parse_hex(args.get<std::string>(key));
  if (!bytes) throw InvocationError("argument `" + std::string(key) + "`: not hexadecimal bytes (pairs of 0-9, A-F)");
  if (bytes->size() > limit)
    throw InvocationError("argument `" + std::string(key) + "`: " + std::to_string(bytes->size()) +
                          " bytes, at most " + std::to_string(limit) + " fit in one request");
  return std::move(*bytes);
}

std::optional<mb::DeviceIdCategory> category_named(std::string_view name) {
  if (name == "basic") return mb::DeviceIdCategory::basic;
  if (name == "regular") return mb::DeviceIdCategory::regular;
  if (name == "extended") return mb::DeviceIdCategory::extended;
  if (name == "individual") return mb::DeviceIdCategory::individual;
  return std::nullopt;
}

// Every object of the category from `first` on, following "more follows" from page to page.
awaitable<CommandResult> read_identification(ModbusClient& client, mb::DeviceIdCategory category,
                                             std::uint8_t first) {
  std::map<int, std::string> objects;
  std::uint8_t conformity = 0;
  std::uint8_t next = first;
  for (;;) {
    std::optional<mb::DeviceIdPage> page;
    auto check = decoding_into(page, [category](std::span<const std::uint8_t> data) {
      return mb::decode_device_id_answer(category, data);
    });
    auto answer = co_await client.exchange(mb::device_id_request(category, next), next, check);
    if (!answer) co_return Failure{answer.error()};
    if (answer->exception) co_return exception_failure(*answer->exception);
    conformity = page->conformity;
    for (auto& [id, value] : page->objects) objects[id] = std::move(value);
    if (!page->more_follows || category == mb::DeviceIdCategory::individual) break;
    // Each page must move on, or a device could keep the master asking forever.
    if (page->next_object_id <= next)
      co_return fail("Protocol error: device identification continues at object " +
                     std::to_string(page->next_object_id) + " after asking from object " + std::to_string(next));
    next = page->next_object_id;
  }
  json listed = json::object();
  for (auto& [id, value] : objects) listed[std::to_string(id)] = std::move(value);
  co_return json{{"conformity", conformity}, {"objects", std::move(listed)}};
}

}  // namespace

void register_device_request_commands(CommandTable& table, EngineContext& context) {
  MasterConnections& connections = context.state.master;

  add_async(table, context.executor, "mask_write", [&connections](Args args) -> awaitable<CommandResult> {
    const auto address = args.get<std::uint16_t>("address");
    const auto request = mb::mask_write_request(address, args.get<std::uint16_t>("andMask"),
                                                args.get<std::uint16_t>("orMask"));
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      auto check = [&request](std::span<const std::uint8_t> data) -> std::optional<std::string> {
        if (auto error = mb::check_mask_write_answer(request, data)) return error->text;
        return std::nullopt;
      };
      auto answer = co_await client.exchange(request, address, check);
      if (!answer) co_return Failure{answer.error()};
      if (answer->exception) co_return exception_failure(*answer->exception);
      co_return json(nullptr);
    });
  });

  add_async(table, context.executor, "read_write_registers", [&connections](Args args) -> awaitable<CommandResult> {
    const auto read_address = args.get<std::uint16_t>("readAddress");
    const auto read_count = args.get<std::uint16_t>("readCount");
    const auto write_address = args.get<std::uint16_t>("writeAddress");
    const auto values = args.get<std::vector<std::uint16_t>>("values");
    if (read_count < 1 || read_count > mb::kMaxReadWriteRead)
      co_return fail("readCount must be 1 to " + std::to_string(mb::kMaxReadWriteRead));
    if (values.empty() || values.size() > mb::kMaxReadWriteWrite)
      co_return fail("values must hold 1 to " + std::to_string(mb::kMaxReadWriteWrite) + " registers");
    if (read_address + std::size_t{read_count} > 65536 || write_address + values.size() > 65536)
      co_return fail("The registers must end at address 65535 or below");
    const auto request = mb::read_write_request(read_address, read_count, write_address, values);
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      std::optional<mb::Words> words;
      auto check = decoding_into(words, [read_count](std::span<const std::uint8_t> data) {
        return mb::decode_read_write_answer(read_count, data);
      });
      auto answer = co_await client.exchange(request, read_address, check);
      if (!answer) co_return Failure{answer.error()};
      if (answer->exception) co_return exception_failure(*answer->exception);
      co_return json(std::vector<std::uint16_t>(words->begin(), words->end()));
    });
  });

  add_async(table, context.executor, "read_device_identification", [&connections](Args args) -> awaitable<CommandResult> {
    const auto name = args.get_or<std::string>("category", "basic");
    const auto category = category_named(name);
    if (!category)
      throw InvocationError("argument `category`: `" + name + "` is none of basic, regular, extended, individual");
    const auto first = args.get_or<std::uint8_t>("objectId", 0);
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      co_return co_await read_identification(client, *category, first);
    });
  });

  add_async(table, context.executor, "diagnostics_echo", [&connections](Args args) -> awaitable<CommandResult> {
    const auto request = mb::echo_request(hex_argument(args, "data", mb::kMaxEchoData));
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      std::optional<mb::Bytes> echoed;
      auto check = decoding_into(
          echoed, [&request](std::span<const std::uint8_t> data) { return mb::decode_echo_answer(request, data); });
      auto answer = co_await client.exchange(request, 0, check);
      if (!answer) co_return Failure{answer.error()};
      if (answer->exception) co_return exception_failure(*answer->exception);
      co_return json(to_hex(*echoed));
    });
  });

  add_async(table, context.executor, "report_server_id", [&connections](Args args) -> awaitable<CommandResult> {
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      std::optional<mb::ServerId> id;
      auto check = decoding_into(id, [](std::span<const std::uint8_t> data) { return mb::decode_server_id_answer(data); });
      auto answer = co_await client.exchange(mb::report_server_id_request(), 0, check);
      if (!answer) co_return Failure{answer.error()};
      if (answer->exception) co_return exception_failure(*answer->exception);
      json running = nullptr;
      if (id->running) running = *id->running;
      co_return json{{"serverId", id->server_id}, {"running", running}, {"data", to_hex(id->data)}};
    });
  });

  add_async(table, context.executor, "raw_request", [&connections](Args args) -> awaitable<CommandResult> {
    const auto function = args.get<std::uint8_t>("functionCode");
    // 0 is no function, and from 128 on the code would read as an exception answer.
    if (function < 1 || function > 127) throw InvocationError("argument `functionCode`: must be 1 to 127");
    mb::OtherRequest request{function, {}};
    const auto data = hex_argument(args, "data", mb::kMaxPduSize - 1);
    request.data.assign(data.begin(), data.end());
    co_return co_await with_client(connections, connection_argument(args), [&](ModbusClient& client) -> awaitable<CommandResult> {
      auto answer = co_await client.exchange(request, 0);
      if (!answer) co_return Failure{answer.error()};
      json exception = nullptr;
      if (answer->exception) exception = static_cast<int>(*answer->exception);
      co_return json{{"functionCode", function}, {"data", to_hex(answer->data)}, {"exception", exception}};
    });
  });
}

}  // namespace brimlet
