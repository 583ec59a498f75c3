#include "engine/core/spawn.hpp"

#include <boost/system/system_error.hpp>

namespace brimlet {

void log_escaped(const std::string& task, std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    dev_log(task, " ended: ", e.what());
  } catch (...) {
    dev_log(task, " ended with an unknown exception");
  }
}

}  // namespace brimlet
