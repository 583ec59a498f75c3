#pragma once

// What the frame decoders of both framings answer, and why a frame was rejected.

#include <boost/system/error_code.hpp>

namespace brimlet::modbus {

enum class DecodeStatus {
  incomplete,  // need more bytes
  complete,    // a whole frame is at the front of the buffer
  malformed,   // the front of the buffer is not a frame
};

enum class FrameError {
  none = 0,
  mbap_protocol_id,  // MBAP protocol identifier other than 0
  mbap_length,       // MBAP length field outside 2..254
  rtu_crc,           // CRC mismatch
  rtu_too_long,      // longer than the 256 bytes an RTU frame may have
  rtu_cut_short,     // silence before the frame's expected end
};

const boost::system::error_category& frame_category();
inline boost::system::error_code make_error_code(FrameError e) { return {static_cast<int>(e), frame_category()}; }

}  // namespace brimlet::modbus

template <>
struct boost::system::is_error_code_enum<brimlet::modbus::FrameError> : std::true_type {};
