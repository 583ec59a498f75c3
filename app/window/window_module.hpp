#pragma once

// The boundary between the executable and its window module. The window (GTK and WebKitGTK, with
// everything they load) is a shared module that the executable carries inside itself and loads only
// when it opens a window (window_loader.cpp): `brimlet --headless` never maps the toolkit. Both sides
// are built together from this tree and travel in one file, so C++ types may cross the boundary.

#include <memory>
#include <string>
#include <vector>

#include "app/window/window.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

// What the window uses of the process that loads it.
struct WindowHost {
  // Whether the developer log is on; when it is, lines go to log_line.
  bool verbose = false;
  void (*log_line)(const std::string& line) = nullptr;
  // Starts the desktop's opener for an address the window hands off.
  Status (*spawn_detached)(const std::vector<std::string>& argv) = nullptr;
};

using MakeWindowFunction = void (*)(const WindowHost* host, Result<std::unique_ptr<Window>>* made);

// The one symbol the module exports: initialises the toolkit and makes the window, or says why not.
inline constexpr const char* kMakeWindowSymbol = "brimlet_window_module_make";

}  // namespace brimlet
