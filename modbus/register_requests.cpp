#include "modbus/register_requests.hpp"

#include <algorithm>

#include "modbus/bytes.hpp"

namespace brimlet::modbus {

using detail::append_be16;
using detail::load_be16;

OtherRequest mask_write_request(std::uint16_t address, std::uint16_t and_mask, std::uint16_t or_mask) {
  OtherRequest request{kMaskWriteFunction, {}};
  append_be16(request.data, address);
  append_be16(request.data, and_mask);
  append_be16(request.data, or_mask);
  return request;
}

std::optional<ResponseError> check_mask_write_answer(const OtherRequest& sent, std::span<const std::uint8_t> data) {
  if (data.size() != sent.data.size())
    return detail::malformed_answer("mask write answer of " + std::to_string(data.size() + 1) + " bytes, expected " +
                                    std::to_string(sent.data.size() + 1));
  if (!std::equal(data.begin(), data.end(), sent.data.begin()))
    return detail::foreign_answer("mask write answer does not echo the request");
  return std::nullopt;
}

OtherRequest read_write_request(std::uint16_t read_address, std::uint16_t read_count, std::uint16_t write_address,
                                std::span<const std::uint16_t> values) {
  OtherRequest request{kReadWriteFunction, {}};
  append_be16(request.data, read_address);
  append_be16(request.data, read_count);
  append_be16(request.data, write_address);
  append_be16(request.data, static_cast<std::uint16_t>(values.size()));
  request.data.push_back(static_cast<std::uint8_t>(values.size() * 2));
  for (auto v : values) append_be16(request.data, v);
  return request;
}

Decoded<Words> decode_read_write_answer(std::uint16_t read_count, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() != 1u + data[0])
    return detail::malformed_answer("read/write answer of " + std::to_string(data.size() + 1) +
                                    " bytes does not match its byte count");
  const std::size_t registers = data[0] / 2u;
  if (data[0] % 2 || registers != read_count)
    return detail::malformed_answer("Answer has " + std::to_string(data[0]) + " bytes of registers, asked for " +
                                    std::to_string(read_count) + (read_count == 1 ? " register" : " registers"));
  Words words;
  for (std::size_t i = 0; i < registers; ++i) words.push_back(load_be16(&data[1 + 2 * i]));
  return words;
}

}  // namespace brimlet::modbus
