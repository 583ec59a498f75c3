#pragma once

// The built-in device templates: the files of templates/ compiled into the executable, in the order
// templates/index.json gives. A template file named on the command line or in a fleet file is read at
// run time instead (template_source.hpp).
//
// Thread safety: immutable after the first call; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace brimlet {

struct BuiltinTemplate {
  std::string id;         // "pm5560"
  std::string_view json;  // the file's text
};

const std::vector<BuiltinTemplate>& builtin_templates();

// Null when no built-in template has that id.
const BuiltinTemplate* find_builtin_template(std::string_view id);

}  // namespace brimlet
