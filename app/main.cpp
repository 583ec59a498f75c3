#include <string_view>

#include "app/monitor/monitor_command.hpp"
#include "app/poll/poll_command.hpp"
#include "app/run.hpp"
#include "app/simulate/simulate.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "simulate") return brimlet::run_simulate(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "monitor") return brimlet::run_monitor(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "poll") return brimlet::run_poll(argc - 1, argv + 1);
  return brimlet::run(argc, argv);
}
