#pragma once

// `brimlet simulate` as a test drives it: the real executable in a process of its own, its ready lines
// read as they come, its wire called over HTTP, and signals sent to it. Fleet files go to a scratch
// directory of the test's own.

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/modbus/support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace brimlet::fleet_test {

using nlohmann::json;
using namespace std::chrono_literals;

using test_support::ScratchDir;

class Simulator {
 public:
  // Starts `brimlet simulate` with `args`, standard output and error on pipes of their own.
  explicit Simulator(const std::vector<std::string>& args);
  // Starts `command` as it is (its first word the program).
  static std::unique_ptr<Simulator> command(const std::vector<std::string>& command);

  // The next line of standard output; empty at its end or after `limit`.
  std::string read_line(std::chrono::milliseconds limit = 10s) { return process_->read_line(limit); }
  // With --json: the lines up to and including {"event": "fleet-ready"}, parsed; empty if it never came.
  std::vector<json> read_until_ready(std::chrono::milliseconds limit = 10s);

  void signal(int number) { process_->signal(number); }
  // As a reader of standard output that goes away: the process's next write to it fails.
  void close_output() { process_->close_output(); }
  // The exit code once the process ended (-1 when a signal ended it), at most `limit` from now.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) { return process_->wait_for(limit); }
  // What the process wrote to standard error, once it has ended.
  std::string error_output() { return process_->error_output(); }

 private:
  Simulator() = default;
  std::unique_ptr<modbus::test::Subprocess> process_;
};

// The port of a ready line's address ("127.0.0.1:40123").
unsigned short port_of(const json& ready_line);

// A command on the wire of `simulate --listen`: POST /api/<name>. The reply's body, with "status" added
// (the HTTP status).
json call_wire(unsigned short port, const std::string& token, const std::string& name,
               const json& args = json::object());

// True when a TCP listener can be bound on 127.0.0.1:`port` (nothing holds it).
bool port_is_free(unsigned short port);

// Runs a program to its end; its exit code and standard output (with standard error after it).
struct Finished {
  int code;
  std::string output;
};
Finished run_program(const std::vector<std::string>& argv);

}  // namespace brimlet::fleet_test
