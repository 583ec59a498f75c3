#pragma once

// The engine half of the process: the shared state, and the commands that work on it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "engine/app_state.hpp"
#include "engine/core/command_table.hpp"
#include "engine/core/event_bus.hpp"
#include "engine/engine_context.hpp"

namespace brimlet {

class Engine {
 public:
  // Commands run as tasks on `executor`; events go to `events`, which must outlive the engine.
  Engine(boost::asio::any_io_executor executor, EventBus& events);

  // Adds every engine command to `table`.
  void register_commands(CommandTable& table);
  // Adds what a headless simulator offers: the slave's and the simulation's commands, none of the
  // master's, the scanners' or the desktop's.
  void register_simulator_commands(CommandTable& table);

  // Disconnects the master, stops the slave and the simulation, and lets their tasks end. Run it on
  // the engine's executor before that stops: the engine must not hold I/O objects beyond it.
  boost::asio::awaitable<void> close();

  AppState& state() { return state_; }
  EngineContext& context() { return context_; }

 private:
  AppState state_;
  EngineContext context_;
};

}  // namespace brimlet
