#pragma once

// Files compiled into the executable from tables generated at build time (engine/CMakeLists.txt): the
// built-in device templates of templates/, and the fleet file's schema.
//
// Thread safety: immutable; any thread.

#include <span>
#include <string_view>

namespace brimlet {

struct EmbeddedFile {
  std::string_view path;  // "/pm5560.json": the file's path under its folder
  std::string_view mime;
  std::string_view bytes;
};

namespace template_files {
using Asset = EmbeddedFile;
std::span<const Asset> all();
}  // namespace template_files

namespace schema_files {
using Asset = EmbeddedFile;
std::span<const Asset> all();
}  // namespace schema_files

}  // namespace brimlet
