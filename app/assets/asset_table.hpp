#pragma once

// The interface's files, compiled into the executable: path -> bytes + MIME type. The table is
// generated at build time from the interface's build output (or a placeholder page without one).
//
// Thread safety: immutable; any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimlet::assets {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view mime;
  std::string_view bytes;
};

// Every embedded file (generated).
std::span<const Asset> all();

// The asset served for a request path; "/" is "/index.html".
const Asset* find(std::string_view request_path);

// The placeholder the page carries for its theme, so it can set the theme before its first paint.
inline constexpr std::string_view theme_marker = "%BRIMLET_THEME%";

// `html` with every theme marker replaced by the stored theme when it is "light" or "dark", else by
// nothing.
std::string render_index(std::string_view html, std::optional<std::string_view> stored_theme);

}  // namespace brimlet::assets
