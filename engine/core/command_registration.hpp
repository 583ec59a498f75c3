#pragma once

// Adding commands to the table. Asynchronous commands run as coroutines on the engine's executor;
// synchronous ones run inline in the invocation. Either kind reads its arguments first: an
// InvocationError thrown before the command does anything becomes a bad_invocation reply.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "engine/core/command_table.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

using CommandResult = Result<nlohmann::json>;
using AsyncCommand = std::function<boost::asio::awaitable<CommandResult>(Args)>;
using SyncCommand = std::function<CommandResult(const Args&)>;

// A result already written as JSON text, for commands whose results are large.
struct JsonText {
  std::string text;
};
using TextCommandResult = Result<JsonText>;
using AsyncTextCommand = std::function<boost::asio::awaitable<TextCommandResult>(Args)>;

// `params` declares every argument the command reads (see Args): the table lists them, and the command
// can read no other.
void add_async(CommandTable& table, boost::asio::any_io_executor executor, std::string name, Params params,
               AsyncCommand command);
void add_async(CommandTable& table, boost::asio::any_io_executor executor, std::string name, Params params,
               AsyncTextCommand command);
void add_sync(CommandTable& table, std::string name, Params params, SyncCommand command);

// list_commands: describe() of `table` as it is when invoked, so commands added later are listed too.
void add_list_commands(CommandTable& table);

}  // namespace brimlet
