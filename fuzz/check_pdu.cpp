#include "check_pdu.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "modbus/pdu.hpp"
#include "modbus/server.hpp"

namespace brimlet::modbus::fuzz {

void check_pdu(std::span<const std::uint8_t> pdu) {
  auto decoded = decode_request(pdu);
  if (auto* request = std::get_if<Request>(&decoded)) {
    std::array<std::uint8_t, kMaxPduSize> out;
    // Encoding gives back an equal request (the padding bits of coil bytes are not kept).
    auto size = encode_request(*request, out);
    auto again = decode_request(std::span(out).first(size));
    if (size != pdu.size() || !std::holds_alternative<Request>(again) || std::get<Request>(again) != *request)
      std::abort();
  }
  // The server's whole path, with a service that answers reads with as much as they asked for.
  Service service = [](const Request& request) -> ServiceReply {
    if (auto* r = std::get_if<ReadRegisters>(&request))
      return Response{ReadRegistersResponse{r->function, Words(r->quantity, 7)}};
    return ExceptionCode::illegal_function;
  };
  std::array<std::uint8_t, kMaxPduSize> reply;
  if (answer(service, pdu, reply) == 0) std::abort();

  static const Request sent[] = {
      ReadBits{FunctionCode::read_coils, 0, 10},
      ReadRegisters{FunctionCode::read_holding_registers, 0, 300},
      WriteSingleCoil{1, true},
      WriteMultipleRegisters{1, {1, 2, 3}},
      OtherRequest{0x2B, {}},
  };
  for (const auto& request : sent) {
    auto answer_decoded = decode_response(request, pdu);
    if (auto* response = std::get_if<Response>(&answer_decoded)) {
      if (function_of(*response) != function_of(request)) std::abort();
    }
  }
}

}  // namespace brimlet::modbus::fuzz
