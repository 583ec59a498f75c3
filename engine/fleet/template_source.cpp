#include "engine/fleet/template_source.hpp"

#include "engine/fleet/builtin_templates.hpp"
#include "engine/fleet/json_file.hpp"

namespace brimlet {

namespace {

Result<SimDeviceProfile> read_profile(const nlohmann::json& document) {
  try {
    return json_read::read<SimDeviceProfile>(document);
  } catch (const json_read::ReadError& e) {
    return fail(e.what());
  }
}

std::string builtin_ids() {
  std::string ids;
  for (const auto& t : builtin_templates()) ids += (ids.empty() ? "" : ", ") + t.id;
  return ids;
}

}  // namespace

bool names_template_file(std::string_view reference) {
  return reference.find('/') != std::string_view::npos ||
         (reference.size() >= 5 && reference.substr(reference.size() - 5) == ".json");
}

Result<SimDeviceProfile> load_template(const std::string& reference, const std::filesystem::path& base_dir) {
  if (!names_template_file(reference)) {
    const auto* builtin = find_builtin_template(reference);
    if (builtin == nullptr)
      return fail("no built-in template \"" + reference + "\" (built-in: " + builtin_ids() +
                  "; a template file is named by a path ending in .json)");
    auto document = parse_json_text(builtin->json);
    if (!document) return fail("built-in template \"" + reference + "\": " + document.error());
    return read_profile(*document);
  }
  std::filesystem::path path(reference);
  if (path.is_relative()) path = base_dir / path;
  auto document = read_json_file(path);
  if (!document) return fail("cannot read the template file \"" + reference + "\": " + document.error());
  auto profile = read_profile(*document);
  if (!profile) return fail("template file \"" + reference + "\": " + profile.error());
  return profile;
}

}  // namespace brimlet
