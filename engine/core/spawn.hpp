#pragma once

// Starting a long-lived task whose escaped exception, if any, goes to the developer log instead of
// vanishing.

#include <exception>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "engine/core/dev_log.hpp"

namespace brimlet {

void log_escaped(const std::string& task, std::exception_ptr error);

// The task runs on a strand of its own, so that the branches of an `||` race inside it never run on
// two threads at once (Asio's cancellation of the losing branch relies on that). `task` must be an
// awaitable made for that strand's executor type, i.e. an awaitable<T> on any_io_executor.
template <class Executor, class Awaitable>
void spawn_task(const Executor& executor, Awaitable task, std::string name) {
  boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(task),
                        [name = std::move(name)](std::exception_ptr error) { log_escaped(name, error); });
}

}  // namespace brimlet
