#include "engine/core/command_table.hpp"

namespace brimlet {

std::string Reply::value_json() const {
  return value_text.empty() ? value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : value_text;
}

void CommandTable::add(std::string name, Starter starter) {
  if (!commands_.emplace(std::move(name), std::move(starter)).second)
    throw std::logic_error("command registered twice");
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

void CommandTable::invoke(std::string_view name, nlohmann::json args, Done done) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    done({Reply::Status::unknown_command, nullptr, "unknown command `" + std::string(name) + "`", {}});
    return;
  }
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) {
    done(Reply::bad_invocation("invalid arguments: expected an object"));
    return;
  }
  it->second(std::move(args), std::move(done));
}

}  // namespace brimlet
