#include "engine/engine.hpp"

namespace brimlet {

Engine::Engine(boost::asio::any_io_executor executor, EventBus& events)
    : context_{std::move(executor), events, state_} {}

void Engine::register_commands(CommandTable& table) {
  // Each subsystem adds its commands here as it is built.
  (void)table;
}

}  // namespace brimlet
