#include "engine/device/device_service.hpp"

#include <algorithm>

namespace brimlet::device {

namespace mb = modbus;

namespace {

using Reply = mb::ServiceReply;

constexpr std::uint8_t kMaskWrite = 22;
constexpr std::uint8_t kReadWriteMultiple = 23;
constexpr std::uint8_t kDiagnostics = 8;
constexpr std::uint8_t kReportServerId = 17;
constexpr std::uint8_t kEncapsulatedInterface = 43;
constexpr std::uint16_t kReadWriteMaxRead = 125;
constexpr std::uint16_t kReadWriteMaxWrite = 121;

std::uint16_t be16(const mb::Bytes& data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}
void put16(mb::Bytes& data, std::uint16_t v) {
  data.push_back(static_cast<std::uint8_t>(v >> 8));
  data.push_back(static_cast<std::uint8_t>(v));
}

Reply refuse(Outcome& outcome, mb::ExceptionCode code) {
  outcome.exception = static_cast<std::uint8_t>(code);
  return code;
}

void wrote(Outcome& outcome, Area area, std::uint16_t address, std::uint16_t count) {
  outcome.area = area;
  outcome.written_address = address;
  outcome.written_count = count;
}

Reply read_bits(const DataTable& table, const mb::ReadBits& r, Outcome& outcome) {
  auto bits = table.range(r.address, r.quantity);
  if (bits.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
  mb::ReadBitsResponse response{r.function, {}};
  for (auto b : bits) response.values.push_back(b != 0);
  return mb::Response(std::move(response));
}

Reply read_words(const DataTable& table, const mb::ReadRegisters& r, Outcome& outcome) {
  auto words = table.range(r.address, r.quantity);
  if (words.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
  return mb::Response(mb::ReadRegistersResponse{r.function, mb::Words(words.begin(), words.end())});
}

Reply mask_write(Device& device, const mb::OtherRequest& r, Outcome& outcome) {
  if (r.data.size() != 6) return refuse(outcome, mb::ExceptionCode::illegal_data_value);
  const auto address = be16(r.data, 0);
  outcome.address = address;
  outcome.quantity = 1;
  auto reg = device.holding().range(address, 1);
  if (reg.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
  const auto and_mask = be16(r.data, 2), or_mask = be16(r.data, 4);
  reg[0] = static_cast<std::uint16_t>((reg[0] & and_mask) | (or_mask & ~and_mask));
  wrote(outcome, Area::holding, address, 1);
  return mb::Response(mb::OtherResponse{kMaskWrite, r.data});
}

// Read address, read quantity, write address, write quantity, byte count, values; written before read.
Reply read_write(Device& device, const mb::OtherRequest& r, Outcome& outcome) {
  if (r.data.size() < 9) return refuse(outcome, mb::ExceptionCode::illegal_data_value);
  const auto read_address = be16(r.data, 0), read_count = be16(r.data, 2);
  const auto write_address = be16(r.data, 4), write_count = be16(r.data, 6);
  const std::size_t byte_count = r.data[8];
  outcome.address = read_address;
  outcome.quantity = read_count;
  if (read_count == 0 || read_count > kReadWriteMaxRead || write_count == 0 || write_count > kReadWriteMaxWrite ||
      byte_count != 2u * write_count || r.data.size() != 9 + byte_count)
    return refuse(outcome, mb::ExceptionCode::illegal_data_value);
  auto target = device.holding().range(write_address, write_count);
  if (target.empty() || device.holding().range(read_address, read_count).empty())
    return refuse(outcome, mb::ExceptionCode::illegal_data_address);
  for (std::size_t i = 0; i < write_count; ++i) target[i] = be16(r.data, 9 + 2 * i);
  wrote(outcome, Area::holding, write_address, write_count);
  auto read = device.holding().range(read_address, read_count);
  mb::OtherResponse response{kReadWriteMultiple, {}};
  response.data.push_back(static_cast<std::uint8_t>(2 * read_count));
  for (auto v : read) put16(response.data, v);
  return mb::Response(std::move(response));
}

// Sub-function 0, return query data: the request comes back as it was.
Reply diagnostics(const mb::OtherRequest& r, Outcome& outcome) {
  if (r.data.size() < 2) return refuse(outcome, mb::ExceptionCode::illegal_data_value);
  if (be16(r.data, 0) != 0) return refuse(outcome, mb::ExceptionCode::illegal_function);
  return mb::Response(mb::OtherResponse{kDiagnostics, r.data});
}

Reply report_server_id(const Device& device, const mb::OtherRequest& r, Outcome& outcome) {
  if (!device.server_id()) return refuse(outcome, mb::ExceptionCode::illegal_function);
  if (!r.data.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_value);
  mb::OtherResponse response{kReportServerId, {}};
  const auto& id = *device.server_id();
  const auto size = std::min<std::size_t>(id.size(), mb::kMaxPduSize - 2);
  response.data.push_back(static_cast<std::uint8_t>(size));
  response.data.insert(response.data.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(size));
  return mb::Response(std::move(response));
}

Reply identify(const Device& device, const mb::OtherRequest& r, Outcome& outcome) {
  // MEI type 14 is the only one served.
  if (r.data.empty() || r.data[0] != 0x0E || !device.identification())
    return refuse(outcome, mb::ExceptionCode::illegal_function);
  mb::OtherResponse response{kEncapsulatedInterface, {}};
  response.data.resize(response.data.capacity());
  auto answered = device.identification()->answer(r.data, response.data);
  if (auto* code = std::get_if<mb::ExceptionCode>(&answered)) return refuse(outcome, *code);
  response.data.resize(std::get<std::size_t>(answered));
  if (r.data.size() == 3) outcome.address = r.data[2];
  return mb::Response(std::move(response));
}

}  // namespace

Outcome outline(const mb::Request& request) {
  Outcome outcome;
  outcome.function = mb::function_of(request);
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, mb::ReadBits> || std::is_same_v<T, mb::ReadRegisters>) {
          outcome.address = r.address, outcome.quantity = r.quantity;
        } else if constexpr (std::is_same_v<T, mb::WriteSingleCoil> || std::is_same_v<T, mb::WriteSingleRegister>) {
          outcome.address = r.address, outcome.quantity = 1;
        } else if constexpr (std::is_same_v<T, mb::WriteMultipleCoils> ||
                             std::is_same_v<T, mb::WriteMultipleRegisters>) {
          outcome.address = r.address, outcome.quantity = static_cast<std::uint16_t>(r.values.size());
        } else if (r.function == kMaskWrite && r.data.size() >= 2) {
          outcome.address = be16(r.data, 0), outcome.quantity = 1;
        } else if (r.function == kReadWriteMultiple && r.data.size() >= 4) {
          outcome.address = be16(r.data, 0), outcome.quantity = be16(r.data, 2);
        }
      },
      request);
  return outcome;
}

mb::FunctionSet all_functions() { return {1, 2, 3, 4, 5, 6, 8, 15, 16, 17, 22, 23, 43}; }

mb::ServiceReply serve(Device& device, const mb::Request& request, Outcome& outcome) {
  outcome = {};
  outcome.function = mb::function_of(request);
  auto reply = std::visit(
      [&](const auto& r) -> Reply {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, mb::ReadBits>) {
          outcome.address = r.address, outcome.quantity = r.quantity;
          const bool coils = r.function == mb::FunctionCode::read_coils;
          outcome.area = coils ? Area::coil : Area::discrete;
          return read_bits(coils ? device.coils() : device.discrete_inputs(), r, outcome);
        } else if constexpr (std::is_same_v<T, mb::ReadRegisters>) {
          outcome.address = r.address, outcome.quantity = r.quantity;
          const bool holding = r.function == mb::FunctionCode::read_holding_registers;
          outcome.area = holding ? Area::holding : Area::input;
          return read_words(holding ? device.holding() : device.input(), r, outcome);
        } else if constexpr (std::is_same_v<T, mb::WriteSingleCoil>) {
          outcome.address = r.address, outcome.quantity = 1, outcome.area = Area::coil;
          auto bit = device.coils().range(r.address, 1);
          if (bit.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
          bit[0] = r.value ? 1 : 0;
          wrote(outcome, Area::coil, r.address, 1);
          return mb::Response(mb::WriteSingleCoilResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, mb::WriteSingleRegister>) {
          outcome.address = r.address, outcome.quantity = 1;
          auto reg = device.holding().range(r.address, 1);
          if (reg.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
          reg[0] = r.value;
          wrote(outcome, Area::holding, r.address, 1);
          return mb::Response(mb::WriteSingleRegisterResponse{r.address, r.value});
        } else if constexpr (std::is_same_v<T, mb::WriteMultipleCoils>) {
          const auto count = static_cast<std::uint16_t>(r.values.size());
          outcome.address = r.address, outcome.quantity = count, outcome.area = Area::coil;
          auto bits = device.coils().range(r.address, count);
          if (bits.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
          for (std::size_t i = 0; i < count; ++i) bits[i] = r.values[i] ? 1 : 0;
          wrote(outcome, Area::coil, r.address, count);
          return mb::Response(mb::WriteMultipleResponse{mb::FunctionCode::write_multiple_coils, r.address, count});
        } else if constexpr (std::is_same_v<T, mb::WriteMultipleRegisters>) {
          const auto count = static_cast<std::uint16_t>(r.values.size());
          outcome.address = r.address, outcome.quantity = count;
          auto regs = device.holding().range(r.address, count);
          if (regs.empty()) return refuse(outcome, mb::ExceptionCode::illegal_data_address);
          std::copy(r.values.begin(), r.values.end(), regs.begin());
          wrote(outcome, Area::holding, r.address, count);
          return mb::Response(
              mb::WriteMultipleResponse{mb::FunctionCode::write_multiple_registers, r.address, count});
        } else {
          switch (r.function) {
            case kMaskWrite:
              return mask_write(device, r, outcome);
            case kReadWriteMultiple:
              return read_write(device, r, outcome);
            case kDiagnostics:
              return diagnostics(r, outcome);
            case kReportServerId:
              return report_server_id(device, r, outcome);
            case kEncapsulatedInterface:
              return identify(device, r, outcome);
            default:
              return refuse(outcome, mb::ExceptionCode::illegal_function);
          }
        }
      },
      request);
  if (outcome.written_count > 0) {
    if (outcome.area == Area::holding) device.written_holding.add(outcome.written_address, outcome.written_count);
    if (outcome.area == Area::coil) device.written_coils.add(outcome.written_address, outcome.written_count);
  }
  return reply;
}

}  // namespace brimlet::device
