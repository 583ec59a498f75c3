// The window for builds without a desktop toolkit: there is none.

#include "app/window/window.hpp"

namespace brimlet {

Result<std::unique_ptr<Window>> make_window() {
  return fail("no desktop window is available in this build; run `brimlet --headless` and open the printed address in a browser");
}

}  // namespace brimlet
