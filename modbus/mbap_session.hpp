#pragma once

// Serving MBAP-framed requests on one stream, driven by completion handlers rather than a coroutine: a
// server keeps thousands of connections, most of them idle, and a coroutine frame with its thread of
// awaitables costs several times what this object does. Private to the server loops.
//
// The object is owned by the operation it has in progress (a read, a write, or the delivery of a
// planned answer); it is released once it has finished and that operation has completed. Its handlers
// run one after another on the stream's executor: one operation at a time is in progress.

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "modbus/rx_buffer.hpp"
#include "modbus/server.hpp"

namespace brimlet::modbus::detail {

class MbapSession : public std::enable_shared_from_this<MbapSession> {
 public:
  // `stream` and `responder` must outlive the session; a derived class usually owns them.
  MbapSession(ByteStream& stream, Responder& responder);
  virtual ~MbapSession() = default;
  MbapSession(const MbapSession&) = delete;
  MbapSession& operator=(const MbapSession&) = delete;

  // Starts reading. Call once, on an object owned by a shared_ptr.
  void start();
  // Makes the session finish with operation_aborted at its next step; any thread.
  void cancel();

 protected:
  // Called once, with the error that ended the session (eof when the peer closed, shut_down when a plan
  // closed the connection) or the exception that escaped a responder's hook.
  virtual void finished(boost::system::error_code ec, std::exception_ptr escaped) = 0;

 private:
  struct ReadDone;

  void read();
  void on_read(boost::system::error_code ec, std::size_t n);
  // Answers what has arrived, writing as it goes; reads again once all of it is answered and written.
  void process();
  // Answers whole requests into `tx` until the input runs out, the flush size is reached or an answer
  // needs a plan carried out; true in the last case, with that answer's offset in `tx` and its plan.
  bool answer_some(std::vector<std::uint8_t>& tx, std::size_t& held_at, ReplyPlan& plan);
  // Writes `tx` and empties it; true when it went at once. Otherwise resumes process() once written
  // (from tx_), or finishes.
  bool write_tx(std::vector<std::uint8_t>& tx);
  void deliver_held(std::size_t at, ReplyPlan plan);
  void finish(boost::system::error_code ec, std::exception_ptr escaped = nullptr);

  ByteStream& stream_;
  Responder& responder_;
  RxBuffer rx_;
  std::vector<std::uint8_t> tx_;  // answers being written or delivered by a plan; empty otherwise
  boost::system::error_code framing_ec_;  // a malformed header: ends the session once tx_ is out
  bool finished_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace brimlet::modbus::detail
