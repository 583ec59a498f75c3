#pragma once

#include <cstdint>
#include <span>

namespace brimlet::modbus::fuzz {

// Runs a PDU from outside through the request decoder (as a server would) and the response decoder
// (as a client would, against a few requests), and traps when a decoded request does not encode back to
// an equal request.
void check_pdu(std::span<const std::uint8_t> pdu);

}  // namespace brimlet::modbus::fuzz
