#pragma once

// Starting a long-lived task whose escaped exception, if any, goes to the developer log instead of
// vanishing.

#include <exception>
#include <string>

#include <boost/asio/co_spawn.hpp>

#include "engine/core/dev_log.hpp"

namespace brimlet {

void log_escaped(const std::string& task, std::exception_ptr error);

template <class Executor, class Awaitable>
void spawn_task(const Executor& executor, Awaitable task, std::string name) {
  boost::asio::co_spawn(executor, std::move(task),
                        [name = std::move(name)](std::exception_ptr error) { log_escaped(name, error); });
}

}  // namespace brimlet
