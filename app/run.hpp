#pragma once

namespace brimlet {

// The whole program: options, the engine, the interface server and, unless headless, the window.
// Returns the process exit code. Call on the main thread.
int run(int argc, char** argv);

}  // namespace brimlet
