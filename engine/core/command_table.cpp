#include "engine/core/command_table.hpp"

namespace brimlet {

std::string Reply::value_json() const {
  return value_text.empty() ? value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : value_text;
}

void Args::check_declared(std::string_view key, bool required) const {
  if (!declared_) return;
  for (const auto& param : *declared_)
    if (param.name == key) {
      if (param.required == required) return;
      throw std::logic_error("argument `" + std::string(key) + "` is declared " +
                             (param.required ? "required" : "optional") + " but read the other way");
    }
  throw std::logic_error("argument `" + std::string(key) + "` is read but not declared");
}

void CommandTable::add(std::string name, Starter starter, Params params) {
  if (!commands_.emplace(std::move(name), Entry{std::move(starter), std::move(params)}).second)
    throw std::logic_error("command registered twice");
}

nlohmann::json CommandTable::describe() const {
  auto out = nlohmann::json::array();
  for (const auto& [name, entry] : commands_) {
    auto arguments = nlohmann::json::array();
    for (const auto& param : entry.params) arguments.push_back({{"name", param.name}, {"required", param.required}});
    out.push_back({{"name", name}, {"arguments", std::move(arguments)}});
  }
  return out;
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
  it->second.starter(std::move(args), std::move(done));
}

}  // namespace brimlet
