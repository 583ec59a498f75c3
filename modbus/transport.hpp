#pragma once

// The byte stream that protocol loops run over: a TCP socket, a serial port or a pseudo-terminal.
// Implementations: transport_tcp.hpp, transport_serial.hpp.
//
// Thread safety: at most one read and one write in progress at a time, started from whichever thread
// runs the protocol loop. cancel() may be called from any thread while an operation is in progress
// (the client's deadline timer does that); everything else belongs to the loop's thread of control.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace brimlet::modbus {

enum class StreamFlow : std::uint8_t { received, sent };
using StreamObserver = std::function<void(StreamFlow, std::span<const std::uint8_t>)>;

class ByteStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

  virtual ~ByteStream() = default;
  virtual executor_type get_executor() = 0;

  // Reads at least one byte into `buffer`. Completes with (error, bytes read).
  template <class Token>
  auto async_read_some(std::span<std::uint8_t> buffer, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::span<std::uint8_t> b) { start_read_some(b, Handler(std::move(handler))); }, token,
        buffer);
  }

  // Writes all of `bytes`, or fails. Completes with (error, bytes written).
  template <class Token>
  auto async_write_all(std::span<const std::uint8_t> bytes, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::span<const std::uint8_t> b) { start_write_all(b, Handler(std::move(handler))); },
        token, bytes);
  }

  // Writes what the stream accepts at once, never waiting: returns the bytes written, with `ec` set to
  // would_block when that is none. Lets a loop skip a trip through the scheduler for small frames.
  std::size_t write_now(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) {
    if (observer_) observer_(StreamFlow::sent, bytes);
    auto written = write_available(bytes, ec);
    if (observer_) shown_ahead_ = bytes.subspan(written);
    return written;
  }

  // Makes the operations in progress complete with operation_aborted; the stream stays open.
  virtual void cancel() = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Drops input that has arrived and not been read yet.
  virtual void discard_input() = 0;

  // Shows every byte the stream carries to `observer` from now on: the bytes of each read as it
  // completes, the bytes of each write before they go (a write that fails has been shown all the
  // same). Lets traffic be recorded without the protocol loops knowing. The observer is called on
  // the thread that runs the loop.
  void observe(StreamObserver observer) { observer_ = std::move(observer); }

 protected:
  virtual std::size_t write_available(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) = 0;
  virtual void start_read_some(std::span<std::uint8_t> buffer, Handler handler) = 0;
  virtual void start_write_all(std::span<const std::uint8_t> bytes, Handler handler) = 0;

  const StreamObserver& observer() const { return observer_; }
  // Before an asynchronous write: shows `bytes` unless write_now showed them already (all of them, as
  // the rest of a write it began follows by start_write_all, which then shows nothing).
  void show_before_write(std::span<const std::uint8_t> bytes) {
    const bool shown = bytes.data() == shown_ahead_.data() && bytes.size() == shown_ahead_.size();
    shown_ahead_ = {};
    if (!shown && observer_) observer_(StreamFlow::sent, bytes);
  }

 private:
  StreamObserver observer_;
  std::span<const std::uint8_t> shown_ahead_;  // what write_now showed and did not write
};

// Writes all of `bytes`: directly when the stream takes them at once, else asynchronously.
boost::asio::awaitable<boost::system::error_code> write_all(ByteStream& stream, std::span<const std::uint8_t> bytes);

}  // namespace brimlet::modbus
