#pragma once

// The slave side's contract: a service answers decoded requests. The server loops (server_tcp.hpp,
// server_rtu.hpp) do the framing, validate requests before the service sees them (quantities, byte
// counts, coil values, address overflow) and answer with the request's own header, whatever unit
// identifier it names. A Responder lets a server answer several unit identifiers each with a
// service of its own, the way a gateway does, and look at every answer before it is written.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "modbus/function_set.hpp"
#include "modbus/pdu.hpp"

namespace brimlet::modbus {

class ByteStream;

using ServiceReply = std::variant<Response, ExceptionCode>;

// Called once per valid request, on the task serving its connection or serial line; answers
// synchronously. An exception thrown by the service is answered with exception 4 (Server Device Failure).
// A request for a function outside `functions()` is answered with exception 1 (Illegal Function) before
// its fields are checked, so the function is judged first, then the quantity (3), then the address (2),
// the order of the application protocol's request-processing diagrams.
class Service {
 public:
  Service() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Service> && std::is_invocable_r_v<ServiceReply, F&, const Request&>)
  Service(F f, FunctionSet functions = FunctionSet::all())  // NOLINT: converts from any callable
      : call_(std::move(f)), functions_(functions) {}

  ServiceReply operator()(const Request& request) { return call_(request); }
  explicit operator bool() const { return static_cast<bool>(call_); }
  const FunctionSet& functions() const { return functions_; }
  void set_functions(const FunctionSet& functions) { functions_ = functions; }

 private:
  std::function<ServiceReply(const Request&)> call_;
  FunctionSet functions_ = FunctionSet::all();
};
// Called once per accepted TCP connection, on the accepting task.
using ServiceFactory = std::function<Service()>;
// Receives a line about a connection that failed (reset, malformed framing, an escaped exception). May be
// called from several threads at once.
using ErrorReport = std::function<void(const std::string&)>;

// Several unit identifiers behind one server, each answered by a service of its own. Returns the service
// for `unit`, or null when nothing answers to it: a TCP server then answers exception 0x0B (Gateway
// Target Device Failed to Respond, Modbus application protocol section 7), a serial server stays silent
// as an absent slave does.
using UnitServices = std::function<Service*(std::uint8_t unit)>;

// What becomes of one answer frame, decided just before it is written.
struct ReplyPlan {
  enum class Action : std::uint8_t {
    send,
    drop,   // no answer
    close,  // close the connection instead of answering (a serial line has none: the answer is dropped)
  };
  Action action = Action::send;
  std::chrono::microseconds delay{0};  // waited before the action
  // send: 0 writes the frame at once; otherwise its first split_at bytes, split_pause of silence, the rest.
  std::size_t split_at = 0;
  std::chrono::microseconds split_pause{0};

  bool immediate() const { return action == Action::send && delay.count() == 0 && split_at == 0; }
};

// Sees every answer frame as it will go on the wire (MBAP header, or address and CRC, included) and may
// change its bytes. `request` is the request's PDU. Called on the task serving the connection or line.
using ReplyHook =
    std::function<ReplyPlan(std::uint8_t unit, std::span<const std::uint8_t> request, std::span<std::uint8_t> frame)>;

// How one connection or serial line is answered.
struct Responder {
  UnitServices services;
  ReplyHook before_reply;  // empty: every answer is written at once
};
// Called once per accepted TCP connection, on the accepting task.
using ResponderFactory = std::function<Responder()>;

// A responder that answers every unit identifier with `service`.
Responder single_service(Service service);

enum class Framing : std::uint8_t { tcp, rtu };
// Whether a slave with unit identifier `unit` takes a request addressed to `addressed`: its own
// identifier, on TCP also 0xFF (no unit), on a serial line also the broadcast address 0.
bool addressed_to(std::uint8_t unit, std::uint8_t addressed, Framing framing);
// A responder that answers only what is addressed to `unit`, with `service`.
Responder unit_service(Service service, std::uint8_t unit, Framing framing);

// The response PDU to the request PDU `request`, written to `out` (kMaxPduSize bytes); returns its size.
// Functions the service does not answer get exception 1 before anything else is checked.
std::size_t answer(Service& service, std::span<const std::uint8_t> request, std::span<std::uint8_t> out);

// Serves MBAP-framed requests on one stream until the peer closes it or it fails. Pipelined requests are
// answered in order, the answers to one read's worth of requests in one write. A malformed header ends
// the connection without an answer. Returns the error that ended it (eof when the peer closed).
boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Service& service);
// The same through a responder. A plan that closes the connection ends it with shut_down.
boost::asio::awaitable<boost::system::error_code> serve_mbap_stream(ByteStream& stream, Responder& responder);

}  // namespace brimlet::modbus
