#pragma once

namespace brimlet {

// `brimlet simulate ...`: simulated devices, headless, until SIGINT or SIGTERM (exit code 0). A bad
// command line or fleet file exits with 2, a port or line that cannot be opened with 1, and in either
// case nothing is left running. `argv[0]` is "simulate". Call on the main thread, before any other
// thread starts.
int run_simulate(int argc, char** argv);

}  // namespace brimlet
