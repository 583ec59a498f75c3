#pragma once

// The fleet's event loop: one thread runs every server, connection and tick of a fleet.
//
// Under load from many masters it gathers: each request wakes the thread, and on a virtual machine the
// wake-up (a context switch, an interrupt through the hypervisor) costs as much as answering. When
// wake-ups come closer together than twice `gather`, from requests of more than one connection or line
// none of which polls back to back, the loop waits until `gather` after the last wake-up before it
// looks again, then answers everything that arrived meanwhile in one go: each answer leaves at most
// `gather` later. Masters that poll back to back (their requests closer together than twice `gather`)
// are answered at once, as is everything below that rate. A `gather` of 0 never waits.
//
// Thread safety: executor() from any thread; stop() once, from any thread but the loop's own;
// note_request() on the loop.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <memory>
#include <thread>

namespace brimlet {

class FleetLoop {
 public:
  explicit FleetLoop(std::chrono::microseconds gather);
  // Stops the loop if stop() has not, then destroys the tasks left on it.
  ~FleetLoop();
  FleetLoop(const FleetLoop&) = delete;
  FleetLoop& operator=(const FleetLoop&) = delete;

  boost::asio::any_io_executor executor() const;

  std::chrono::microseconds gather() const;

  // Tells the loop a request from `source` (a connection or line) is being answered; `back_to_back`
  // when it came less than twice gather() after that source's previous one.
  void note_request(const void* source, bool back_to_back);

  // Ends the loop for good and waits for its thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace brimlet
