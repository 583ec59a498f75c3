#pragma once

// The event loop of the slave side: one thread that runs every slave server task, every connection
// they accept and their log forwarders.
//
// Masters poll back to back. On the engine's two-thread pool each request would hop threads: the thread
// that saw the bytes arrive hands the answer to the other, one wake-up and one more epoll_wait per
// request, and on a busy machine a wait for the scheduler to run the woken thread. That cost the slave
// a third of its throughput against libmodbus's single loop; one thread answers where the bytes arrived.
//
// Thread safety: executor() may be used from any thread. stop() is called once, from any thread but
// this loop's own.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace brimlet {

class SlaveRuntime {
 public:
  SlaveRuntime();
  // Stops the loop if stop() has not, then destroys the tasks left on it.
  ~SlaveRuntime();
  SlaveRuntime(const SlaveRuntime&) = delete;
  SlaveRuntime& operator=(const SlaveRuntime&) = delete;

  boost::asio::any_io_executor executor() const;

  // Ends the loop for good and waits for its thread. Connections that outlived their slave end here:
  // nothing of the slave runs once the engine closes, so no event reaches an interface that is gone.
  void stop();

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace brimlet
