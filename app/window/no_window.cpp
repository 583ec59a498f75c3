// make_window() of a build without the desktop window (BRIMLET_WINDOW off): servers and containers.

#include "app/window/window.hpp"

namespace brimlet {

Result<std::unique_ptr<Window>> make_window() {
  return fail(
      "this build of brimlet has no window; start `brimlet --headless` and open the printed address in a browser");
}

}  // namespace brimlet
