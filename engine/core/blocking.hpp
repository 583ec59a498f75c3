#pragma once

// Runs a blocking call (a child process, a file listing) off the engine's I/O threads and resumes
// the calling task on its own executor afterwards.

#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brimlet {

boost::asio::thread_pool& blocking_pool();

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
  auto home = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(blocking_pool().get_executor(), boost::asio::use_awaitable);
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    f();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
  } else {
    auto result = f();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
    co_return result;
  }
}

}  // namespace brimlet
