#include "engine/slave/slave_runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/core/dev_log.hpp"

namespace brimlet {

namespace asio = boost::asio;

struct SlaveRuntime::Loop {
  // One thread runs it: the hint spares the scheduler its cross-thread wake-ups.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

SlaveRuntime::SlaveRuntime() : loop_(std::make_unique<Loop>()) {
  thread_ = std::thread([loop = loop_.get()] {
    for (;;) {
      try {
        loop->io.run();
        return;
      } catch (const std::exception& e) {
        dev_log("a slave handler escaped with: ", e.what());
      } catch (...) {
        dev_log("a slave handler escaped with an unknown exception");
      }
    }
  });
}

SlaveRuntime::~SlaveRuntime() { stop(); }

asio::any_io_executor SlaveRuntime::executor() const { return loop_->io.get_executor(); }

void SlaveRuntime::stop() {
  if (!thread_.joinable()) return;
  loop_->work.reset();
  loop_->io.stop();
  thread_.join();
}

}  // namespace brimlet
