#pragma once

// The parts of ByteStream that every Asio stream type implements alike. Private to the transports.

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/handler_continuation_hook.hpp>
#include <boost/asio/write.hpp>

#include "modbus/transport.hpp"

namespace brimlet::modbus::detail {

// Marks a completion as the continuation of the task that started the operation. A read that completes
// at once is then resumed on the same thread instead of being handed to another thread of a pool.
template <class Handler>
struct Continuation {
  Handler handler;

  using executor_type = boost::asio::associated_executor_t<Handler>;
  using allocator_type = boost::asio::associated_allocator_t<Handler>;
  using cancellation_slot_type = boost::asio::associated_cancellation_slot_t<Handler>;
  executor_type get_executor() const noexcept { return boost::asio::get_associated_executor(handler); }
  allocator_type get_allocator() const noexcept { return boost::asio::get_associated_allocator(handler); }
  cancellation_slot_type get_cancellation_slot() const noexcept {
    return boost::asio::get_associated_cancellation_slot(handler);
  }

  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler)(std::forward<Args>(args)...);
  }
  friend bool asio_handler_is_continuation(Continuation*) { return true; }
};

// Completes a read: shows its bytes to the stream's observer, then resumes the reader with the
// reader's own executor, allocator and cancellation slot, so cancelling the reader still cancels the read.
struct ObservedRead {
  ByteStream::Handler handler;
  const StreamObserver* observer;
  std::span<std::uint8_t> buffer;

  using executor_type = boost::asio::associated_executor_t<ByteStream::Handler>;
  using allocator_type = boost::asio::associated_allocator_t<ByteStream::Handler>;
  using cancellation_slot_type = boost::asio::associated_cancellation_slot_t<ByteStream::Handler>;
  executor_type get_executor() const noexcept { return boost::asio::get_associated_executor(handler); }
  allocator_type get_allocator() const noexcept { return boost::asio::get_associated_allocator(handler); }
  cancellation_slot_type get_cancellation_slot() const noexcept {
    return boost::asio::get_associated_cancellation_slot(handler);
  }

  void operator()(boost::system::error_code ec, std::size_t n) {
    if (n > 0) (*observer)(StreamFlow::received, buffer.first(n));
    std::move(handler)(ec, n);
  }
};

template <class Stream>
class AsioByteStream : public ByteStream {
 public:
  explicit AsioByteStream(Stream stream) : stream_(std::move(stream)) {}

  executor_type get_executor() override { return stream_.get_executor(); }
  void cancel() override {
    boost::system::error_code ignored;
    stream_.cancel(ignored);
  }
  void close() override {
    boost::system::error_code ignored;
    stream_.close(ignored);
  }
  bool is_open() const override { return stream_.is_open(); }

 protected:
  void start_read_some(std::span<std::uint8_t> buffer, Handler handler) override {
    if (observer()) {
      stream_.async_read_some(boost::asio::buffer(buffer.data(), buffer.size()),
                              Continuation<ObservedRead>{{std::move(handler), &observer(), buffer}});
      return;
    }
    stream_.async_read_some(boost::asio::buffer(buffer.data(), buffer.size()),
                            Continuation<Handler>{std::move(handler)});
  }
  void start_write_all(std::span<const std::uint8_t> bytes, Handler handler) override {
    show_before_write(bytes);
    boost::asio::async_write(stream_, boost::asio::buffer(bytes.data(), bytes.size()), std::move(handler));
  }

  Stream stream_;
};

// For descriptors that Asio offers no non-blocking write on: the descriptor is put in non-blocking mode.
std::size_t write_descriptor_now(int fd, std::span<const std::uint8_t> bytes, boost::system::error_code& ec);
void set_descriptor_non_blocking(int fd);
// Flushes the terminal input queue and reads away whatever is still readable.
void discard_descriptor_input(int fd);

}  // namespace brimlet::modbus::detail
