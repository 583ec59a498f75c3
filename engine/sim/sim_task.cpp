#include "engine/sim/sim_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/dev_log.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> run(Simulation simulation, SharedSlaveState store, std::chrono::milliseconds period,
                          std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<SimValues> latest) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  while (running->load()) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    next += period;
    // A stop that came during the wait ends the run here: the command that stopped it may already
    // have written the store (a new profile's start values), and a late tick must not undo that.
    if (!running->load()) break;
    if (!simulation.step(*store, *running, std::chrono::duration<double>(period).count())) break;
    std::lock_guard lock(latest->mutex);
    latest->values = simulation.values();
  }
}

}  // namespace

RunningSimulation start_simulation(const asio::any_io_executor& executor, Simulation simulation,
                                   SharedSlaveState store, std::chrono::milliseconds period) {
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto latest = std::make_shared<SimValues>();
  latest->values = simulation.values();
  simulation.write_to_slave(*store);
  asio::co_spawn(executor, run(std::move(simulation), std::move(store), period, running, latest),
                 [](std::exception_ptr error) {
                   if (!error) return;
                   try {
                     std::rethrow_exception(error);
                   } catch (const std::exception& e) {
                     dev_log("simulation task ended: ", e.what());
                   }
                 });
  return {running, latest};
}

void stop_simulation(std::atomic<bool>& running) { running.store(false); }

}  // namespace brimlet
