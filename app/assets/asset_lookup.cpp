#include <unordered_map>

#include "app/assets/asset_table.hpp"

namespace brimlet::assets {

const Asset* find(std::string_view request_path) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Asset*> by_path;
    for (const Asset& a : all()) by_path.emplace(a.path, &a);
    return by_path;
  }();
  if (request_path == "/") request_path = "/index.html";
  auto it = index.find(request_path);
  return it == index.end() ? nullptr : it->second;
}

std::string render_index(std::string_view html, std::optional<std::string_view> stored_theme) {
  std::string_view theme;
  if (stored_theme && (*stored_theme == "light" || *stored_theme == "dark")) theme = *stored_theme;
  std::string out;
  out.reserve(html.size());
  for (;;) {
    auto at = html.find(theme_marker);
    out.append(html.substr(0, at));
    if (at == std::string_view::npos) break;
    out.append(theme);
    html.remove_prefix(at + theme_marker.size());
  }
  return out;
}

}  // namespace brimlet::assets
