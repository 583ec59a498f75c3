#include "modbus/diagnostics.hpp"

#include <algorithm>

namespace brimlet::modbus {

namespace {
constexpr std::uint16_t kReturnQueryData = 0x0000;
}  // namespace

OtherRequest echo_request(std::span<const std::uint8_t> data) {
  OtherRequest request{kDiagnosticsFunction, {}};
  detail::append_be16(request.data, kReturnQueryData);
  request.data.insert(request.data.end(), data.begin(), data.end());
  return request;
}

Decoded<Bytes> decode_echo_answer(const OtherRequest& sent, std::span<const std::uint8_t> data) {
  if (data.size() != sent.data.size() || !std::equal(data.begin(), data.end(), sent.data.begin()))
    return detail::foreign_answer("diagnostics answer does not echo the query data");
  return Bytes(data.begin() + 2, data.end());
}

OtherRequest report_server_id_request() { return OtherRequest{kReportServerIdFunction, {}}; }

Decoded<ServerId> decode_server_id_answer(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() != 1u + data[0])
    return detail::malformed_answer("server id answer of " + std::to_string(data.size() + 1) +
                                    " bytes does not match its byte count");
  if (data[0] < 1) return detail::malformed_answer("server id answer without a server id");
  ServerId id;
  id.server_id = data[1];
  if (data.size() > 2) {
    if (data[2] == 0xFF) id.running = true;
    if (data[2] == 0x00) id.running = false;
    id.data.assign(data.begin() + 3, data.end());
  }
  return id;
}

}  // namespace brimlet::modbus
