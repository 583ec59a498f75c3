#pragma once

// The developer log: diagnostic lines nothing in the interface shows. They go to standard error
// once enabled (`brimlet --verbose`), and nowhere otherwise.

#include <sstream>
#include <string>

namespace brimlet {

void set_dev_log_enabled(bool enabled);
bool dev_log_enabled();
void dev_log_line(const std::string& line);

template <class... Parts>
void dev_log(const Parts&... parts) {
  if (!dev_log_enabled()) return;
  std::ostringstream out;
  (out << ... << parts);
  dev_log_line(out.str());
}

}  // namespace brimlet
