// The slave as outside bytes reach it: the MBAP and RTU request decoders, the protocol layer's request
// checks and the engine's request service over a small store. Every request gets a reply that fits its
// frame and that a master decodes as an answer to that request; the store changes exactly as a model of
// the three served functions says (a refused write changes nothing, a read past the end is refused);
// every served request logs one line.

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <vector>

#include "engine/slave/slave_service.hpp"
#include "modbus/mbap.hpp"
#include "modbus/rtu_frame.hpp"

namespace {

using namespace brimlet;
namespace mb = brimlet::modbus;

constexpr std::uint16_t kRegisters = 16;

void check(bool ok) {
  if (!ok) std::abort();
}

class Slave {
 public:
  Slave() : store_(std::make_shared<SlaveState>(kRegisters)), model_(kRegisters) {
    auto [tx, rx] = SlaveLogQueue::make();
    service_ = SlaveService(store_, std::move(tx));
    log_ = std::move(rx);
  }

  // Serves one request PDU; returns the reply PDU.
  std::vector<std::uint8_t> serve(std::span<const std::uint8_t> pdu) {
    std::array<std::uint8_t, mb::kMaxPduSize> out;
    auto size = mb::answer(service_, pdu, out);
    check(size >= 2 && size <= mb::kMaxPduSize);
    std::vector<std::uint8_t> reply(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));

    auto decoded = mb::decode_request(pdu);
    if (auto* refused = std::get_if<mb::ExceptionCode>(&decoded)) {
      check(reply.size() == 2 && reply[0] == (pdu[0] | 0x80) && reply[1] == static_cast<std::uint8_t>(*refused));
    } else {
      const auto& request = std::get<mb::Request>(decoded);
      auto expected = expect(request);
      if (pdu[0] & 0x80) {
        // A function code from the exception range: its refusal reads like an answer, so check the bytes.
        check(reply.size() == 2 && reply[0] == pdu[0] && reply[1] == 0x01);
        check(store_->range_copy(0, kRegisters) == model_);
        return reply;
      }
      auto answered = mb::decode_response(request, reply);
      if (const auto* response = std::get_if<mb::Response>(&answered)) {
        check(std::holds_alternative<mb::Response>(expected) && std::get<mb::Response>(expected) == *response);
      } else {
        const auto* code = std::get_if<mb::ExceptionCode>(&answered);
        check(code != nullptr && std::holds_alternative<mb::ExceptionCode>(expected) &&
              std::get<mb::ExceptionCode>(expected) == *code);
      }
    }
    check(store_->range_copy(0, kRegisters) == model_);
    return reply;
  }

  // Closes the log and counts its lines: one per request that reached the service.
  void finish() {
    service_ = mb::Service();
    std::vector<SlaveLogEntry> lines;
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          while (co_await log_.receive_all(lines)) {
          }
        },
        boost::asio::detached);
    io.run();
    check(lines.size() == served_);
    for (const auto& line : lines) check(!line.message.empty());
  }

 private:
  // What the slave must answer, applied to the model as the store should have applied it.
  mb::ServiceReply expect(const mb::Request& request) {
    const std::uint32_t n = kRegisters;
    if (const auto* r = std::get_if<mb::ReadRegisters>(&request);
        r && r->function == mb::FunctionCode::read_holding_registers) {
      ++served_;
      const std::uint32_t end = std::uint32_t{r->address} + r->quantity;
      if (end > n) return mb::ExceptionCode::illegal_data_address;  // refused whole, never answered short
      mb::ReadRegistersResponse response{r->function, {}};
      for (std::uint32_t i = r->address; i < end; ++i) response.values.push_back(model_[i]);
      return mb::Response(response);
    }
    if (const auto* w = std::get_if<mb::WriteSingleRegister>(&request)) {
      ++served_;
      if (w->address >= n) return mb::ExceptionCode::illegal_data_address;
      model_[w->address] = w->value;
      return mb::Response(mb::WriteSingleRegisterResponse{w->address, w->value});
    }
    if (const auto* w = std::get_if<mb::WriteMultipleRegisters>(&request)) {
      ++served_;
      if (w->address + w->values.size() > n) return mb::ExceptionCode::illegal_data_address;
      std::copy(w->values.begin(), w->values.end(), model_.begin() + w->address);
      return mb::Response(mb::WriteMultipleResponse{mb::FunctionCode::write_multiple_registers, w->address,
                                                    static_cast<std::uint16_t>(w->values.size())});
    }
    ++served_;  // the refusal is logged too
    return mb::ExceptionCode::illegal_function;
  }

  SharedSlaveState store_;
  SlaveLogQueue::Receiver log_;
  mb::Service service_;
  std::vector<std::uint16_t> model_;
  std::size_t served_ = 0;
};

void over_tcp(std::span<const std::uint8_t> bytes) {
  Slave slave;
  for (;;) {
    auto decoded = mb::decode_mbap(bytes);
    if (decoded.status != mb::DecodeStatus::complete) break;
    auto reply = slave.serve(decoded.frame.pdu);
    std::array<std::uint8_t, mb::kMaxMbapFrame> frame;
    mb::write_mbap_header(frame, decoded.frame.transaction, decoded.frame.unit, reply.size());
    std::copy(reply.begin(), reply.end(), frame.begin() + mb::kMbapHeaderSize);
    auto again = mb::decode_mbap(std::span(frame).first(mb::kMbapHeaderSize + reply.size()));
    check(again.status == mb::DecodeStatus::complete && again.frame.transaction == decoded.frame.transaction &&
          again.frame.unit == decoded.frame.unit && std::ranges::equal(again.frame.pdu, reply));
    bytes = bytes.subspan(decoded.consumed);
  }
  slave.finish();
}

void over_rtu(std::span<const std::uint8_t> bytes) {
  Slave slave;
  while (!bytes.empty()) {
    auto decoded = mb::decode_rtu(bytes, mb::RtuSide::request);
    if (decoded.status == mb::DecodeStatus::incomplete)
      decoded = mb::decode_rtu_at_silence(bytes, mb::RtuSide::request);
    if (decoded.status == mb::DecodeStatus::complete) {
      auto reply = slave.serve(decoded.frame.pdu);
      std::array<std::uint8_t, mb::kMaxRtuFrame> frame;
      auto size = mb::encode_rtu(decoded.frame.address, reply, frame);
      check(size == reply.size() + 3);
      auto again = mb::decode_rtu(std::span(frame).first(size), mb::RtuSide::response);
      check(again.status == mb::DecodeStatus::complete && again.frame.address == decoded.frame.address &&
            std::ranges::equal(again.frame.pdu, reply));
    }
    bytes = bytes.subspan(decoded.consumed);
  }
  slave.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  over_tcp(bytes);
  over_rtu(bytes);
  return 0;
}
