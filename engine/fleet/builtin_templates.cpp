#include "engine/fleet/builtin_templates.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/fleet/embedded_files.hpp"

namespace brimlet {

namespace {

std::string_view file_text(std::string_view name) {
  for (const auto& file : template_files::all())
    if (file.path.substr(1) == name) return file.bytes;
  throw std::logic_error("templates/index.json names a template without a file: " + std::string(name));
}

}  // namespace

const std::vector<BuiltinTemplate>& builtin_templates() {
  // The files are part of the build: a broken index is a build that must not pass its tests.
  static const std::vector<BuiltinTemplate> table = [] {
    std::vector<BuiltinTemplate> out;
    for (const auto& id : nlohmann::json::parse(file_text("index.json"))) {
      auto name = id.get<std::string>();
      out.push_back({name, file_text(name + ".json")});
    }
    return out;
  }();
  return table;
}

const BuiltinTemplate* find_builtin_template(std::string_view id) {
  for (const auto& t : builtin_templates())
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace brimlet
