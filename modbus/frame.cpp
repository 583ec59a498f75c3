#include "modbus/frame.hpp"

namespace brimlet::modbus {
namespace {

class FrameCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "modbus frame"; }
  std::string message(int value) const override {
    switch (static_cast<FrameError>(value)) {
      case FrameError::none:
        return "no error";
      case FrameError::mbap_protocol_id:
        return "MBAP protocol identifier is not 0";
      case FrameError::mbap_length:
        return "MBAP length field outside 2..254";
      case FrameError::rtu_crc:
        return "CRC mismatch";
      case FrameError::rtu_too_long:
        return "RTU frame longer than 256 bytes";
      case FrameError::rtu_cut_short:
        return "RTU frame cut short by silence";
    }
    return "unknown frame error";
  }
};

}  // namespace

const boost::system::error_category& frame_category() {
  static const FrameCategory category;
  return category;
}

}  // namespace brimlet::modbus
