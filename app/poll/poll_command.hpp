#pragma once

namespace brimlet {

// `brimlet poll ...`: the master without a window. Polls one or more devices, each on its own schedule,
// and prints each poll as a table row, CSV or JSON lines, or records them in rotating files. Exits
// with 0 when every read answered, 1 when some failed (or a file could not be written), 2 for a bad
// command line; SIGINT and SIGTERM end it after the row being written. `argv[0]` is "poll".
int run_poll(int argc, char** argv);

}  // namespace brimlet
