// Commands that declare their arguments: the table lists what they declare, and a command cannot read
// an argument it did not declare, so the list cannot drift from the commands.

#include <gtest/gtest.h>

#include "engine/core/command_registration.hpp"

namespace {

using brimlet::Args;
using brimlet::CommandResult;
using brimlet::CommandTable;
using brimlet::Params;
using brimlet::Reply;
using nlohmann::json;

Reply invoke(const CommandTable& table, const std::string& name, json args) {
  Reply out;
  table.invoke(name, std::move(args), [&out](Reply r) { out = std::move(r); });
  return out;
}

TEST(CommandTable, ListsDeclaredArgumentsAndHoldsCommandsToThem) {
  CommandTable table;
  const Params declared = {{"port"}, brimlet::optional_param("unitId")};
  // Reads what the args name: a key, and whether it reads it as required.
  add_sync(table, "reads", declared, [](const Args& args) -> CommandResult {
    const auto key = args.raw().at("key").get<std::string>();
    if (args.raw().value("required", true)) return json(args.get<int>(key));
    return json(args.get_or<int>(key, -1));
  });
  brimlet::add_list_commands(table);

  EXPECT_EQ(invoke(table, "list_commands", json::object()).value,
            json::parse(R"([{"name": "list_commands", "arguments": []},
                            {"name": "reads", "arguments": [{"name": "port", "required": true},
                                                            {"name": "unitId", "required": false}]}])"));

  struct Case {
    json args;
    Reply::Status status;
    std::string text;  // the value, or the start of the error
  } cases[] = {
      {{{"key", "port"}, {"port", 502}}, Reply::Status::ok, "502"},
      {{{"key", "unitId"}, {"required", false}}, Reply::Status::ok, "-1"},
      {{{"key", "port"}}, Reply::Status::bad_invocation, "missing argument `port`"},
      {{{"key", "other"}, {"other", 1}}, Reply::Status::failed, "argument `other` is read but not declared"},
      {{{"key", "port"}, {"required", false}, {"port", 1}}, Reply::Status::failed, "argument `port` is declared required"},
      {{{"key", "unitId"}, {"unitId", 1}}, Reply::Status::failed, "argument `unitId` is declared optional"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = invoke(table, "reads", c.args);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE((reply.status == Reply::Status::ok ? reply.value.dump() : reply.error).starts_with(c.text))
        << reply.error << reply.value;
  }
}

}  // namespace
