#pragma once

// What every command receives: where tasks run, where events go, and the shared engine state.

#include <boost/asio/any_io_executor.hpp>

#include "engine/app_state.hpp"
#include "engine/core/event_bus.hpp"

namespace brimlet {

struct EngineContext {
  boost::asio::any_io_executor executor;
  EventBus& events;
  AppState& state;
};

}  // namespace brimlet
