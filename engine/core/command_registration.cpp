#include "engine/core/command_registration.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <memory>

#include "engine/core/dev_log.hpp"

namespace brimlet {
namespace {

Reply to_reply(CommandResult result) {
  if (result.ok()) return Reply::ok(std::move(result).value());
  return Reply::failed(result.error());
}

Reply to_reply(TextCommandResult result) {
  if (result.ok()) return Reply::ok_text(std::move(result.value().text));
  return Reply::failed(result.error());
}

template <class Command>
void add_coroutine(CommandTable& table, boost::asio::any_io_executor executor, std::string name, Params params,
                   Command command) {
  auto declared = std::make_shared<const Params>(params);
  auto starter = [executor, name, command = std::move(command), declared](nlohmann::json args,
                                                                          CommandTable::Done done) {
    // The coroutine keeps the arguments alive for as long as it runs.
    auto owned = std::make_shared<nlohmann::json>(std::move(args));
    // Each invocation runs on a strand of its own: the branches of an `||` race inside it then never
    // run on two threads at once, which Asio's cancellation of the losing branch relies on.
    boost::asio::co_spawn(
        boost::asio::make_strand(executor),
        [command, owned, declared]() -> boost::asio::awaitable<Reply> {
          co_return to_reply(co_await command(Args(*owned, declared.get())));
        },
        [done = std::move(done), name](std::exception_ptr error, Reply reply) {
          if (!error) return done(std::move(reply));
          try {
            std::rethrow_exception(error);
          } catch (const InvocationError& e) {
            done(Reply::bad_invocation(e.what()));
          } catch (const std::exception& e) {
            dev_log("command ", name, " escaped with: ", e.what());
            done(Reply::failed(e.what()));
          } catch (...) {
            dev_log("command ", name, " escaped with an unknown exception");
            done(Reply::failed("internal error"));
          }
        });
  };
  table.add(std::move(name), std::move(starter), std::move(params));
}

}  // namespace

void add_async(CommandTable& table, boost::asio::any_io_executor executor, std::string name, Params params,
               AsyncCommand command) {
  add_coroutine(table, std::move(executor), std::move(name), std::move(params), std::move(command));
}

void add_async(CommandTable& table, boost::asio::any_io_executor executor, std::string name, Params params,
               AsyncTextCommand command) {
  add_coroutine(table, std::move(executor), std::move(name), std::move(params), std::move(command));
}

void add_sync(CommandTable& table, std::string name, Params params, SyncCommand command) {
  auto declared = std::make_shared<const Params>(params);
  auto starter = [name, command = std::move(command), declared](nlohmann::json args, CommandTable::Done done) {
    Reply reply;
    try {
      reply = to_reply(command(Args(args, declared.get())));
    } catch (const InvocationError& e) {
      reply = Reply::bad_invocation(e.what());
    } catch (const std::exception& e) {
      dev_log("command ", name, " escaped with: ", e.what());
      reply = Reply::failed(e.what());
    }
    done(std::move(reply));
  };
  table.add(std::move(name), std::move(starter), std::move(params));
}

void add_list_commands(CommandTable& table) {
  add_sync(table, "list_commands", Params{}, [&table](const Args&) -> CommandResult { return table.describe(); });
}

}  // namespace brimlet
