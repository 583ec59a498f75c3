#pragma once

#include "app/update/updater_settings.hpp"

namespace brimlet {

// The whole program: options, the engine, the interface server and, unless headless, the window.
// Returns the process exit code. Call on the main thread.
int run(int argc, char** argv);

// The same with other updater settings than the build's (a test program's).
int run(int argc, char** argv, const UpdaterSettings& updater);

}  // namespace brimlet
