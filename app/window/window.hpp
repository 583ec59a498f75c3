#pragma once

// The desktop window: a web view on the interface server's address. The rest of the process does
// not depend on how it is drawn; a build without a window toolkit gets no window at all.

#include <memory>
#include <string>

#include "engine/core/result.hpp"

namespace brimlet {

class Window {
 public:
  virtual ~Window() = default;

  // Opens the main window on `url` and runs the toolkit's loop until the window is closed or quit()
  // is called. Call on the main thread only.
  virtual void run(const std::string& url) = 0;

  // Ends run(). Any thread; before run() starts it makes run() return at once.
  virtual void quit() = 0;
};

// The window of this build, or why there is none (no toolkit compiled in, no display).
Result<std::unique_ptr<Window>> make_window();

}  // namespace brimlet
