#include "modbus/observed_stream.hpp"

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>

namespace brimlet::modbus {
namespace {

// Completes a read of the inner stream: shows its bytes, then resumes the reader with the reader's
// own executor, allocator and cancellation slot, so cancelling the reader still cancels the read.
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
  friend bool asio_handler_is_continuation(ObservedRead*) { return true; }
};

class ObservedStream final : public ByteStream {
 public:
  ObservedStream(std::unique_ptr<ByteStream> inner, StreamObserver observer)
      : inner_(std::move(inner)), observer_(std::move(observer)) {}

  executor_type get_executor() override { return inner_->get_executor(); }
  // The bytes are shown before they go, so that the peer can never have them before the observer:
  // all of them, since the rest follows by start_write_all (write_all), which then shows nothing.
  std::size_t write_now(std::span<const std::uint8_t> bytes, boost::system::error_code& ec) override {
    observer_(StreamFlow::sent, bytes);
    auto written = inner_->write_now(bytes, ec);
    shown_ahead_ = bytes.subspan(written);
    return written;
  }
  void cancel() override { inner_->cancel(); }
  void close() override { inner_->close(); }
  bool is_open() const override { return inner_->is_open(); }
  void discard_input() override { inner_->discard_input(); }

 protected:
  void start_read_some(std::span<std::uint8_t> buffer, Handler handler) override {
    inner_->async_read_some(buffer, ObservedRead{std::move(handler), &observer_, buffer});
  }
  void start_write_all(std::span<const std::uint8_t> bytes, Handler handler) override {
    const bool shown = bytes.data() == shown_ahead_.data() && bytes.size() == shown_ahead_.size();
    shown_ahead_ = {};
    if (!shown) observer_(StreamFlow::sent, bytes);
    inner_->async_write_all(bytes, std::move(handler));
  }

 private:
  std::unique_ptr<ByteStream> inner_;
  StreamObserver observer_;
  std::span<const std::uint8_t> shown_ahead_;  // what write_now showed and did not write
};

}  // namespace

std::unique_ptr<ByteStream> observe_stream(std::unique_ptr<ByteStream> inner, StreamObserver observer) {
  if (!observer) return inner;
  return std::make_unique<ObservedStream>(std::move(inner), std::move(observer));
}

}  // namespace brimlet::modbus
