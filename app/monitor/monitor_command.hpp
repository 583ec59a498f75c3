#pragma once

namespace brimlet {

// `brimlet monitor PORT ...`: prints every frame heard on an RTU line (or, with --tap, forwarded
// between two ports) until SIGINT or SIGTERM, then the per-unit summary on standard error. A bad
// command line exits with 2, a port or capture file that cannot be opened with 1. `argv[0]` is
// "monitor". Call on the main thread, before any other thread starts.
int run_monitor(int argc, char** argv);

}  // namespace brimlet
