#include "engine/logger/poll_target.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/core/codec.hpp"
#include "engine/sim/template_blocks.hpp"

namespace brimlet {
namespace {

using json_read::ObjectReader;

std::string element_name(const std::string& block, std::uint32_t address) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", address);
  return block + "_" + digits;
}

// One device of a file; throws json_read::ReadError naming the field at fault.
PollTarget read_profile(const nlohmann::json& profile) {
  const ObjectReader fields(profile);
  PollTarget target;
  target.name = fields.optional<std::string>("name", "device");
  const auto transport = fields.optional<std::string>("transport", "tcp");
  if (transport != "tcp" && transport != "rtu")
    throw json_read::ReadError("field `transport`: \"" + transport + "\" is neither \"tcp\" nor \"rtu\"");
  target.serial = transport == "rtu";
  const auto* settings = fields.find(target.serial ? "rtu" : "tcp");
  if (settings == nullptr) throw json_read::ReadError("missing field `" + transport + "`");
  const ObjectReader connection(*settings);
  target.unit = connection.optional<std::uint8_t>("unitId", 1);
  target.requests = json_read::read_request_settings(connection, kArgumentSettingKeys);
  if (target.serial) {
    target.line.port_name = connection.required<std::string>("port");
    target.line.baud_rate = connection.optional<std::uint32_t>("baudRate", 9600);
    target.line.data_bits = connection.optional<std::uint8_t>("dataBits", 8);
    target.line.stop_bits = connection.optional<std::uint8_t>("stopBits", 1);
    target.line.parity = connection.optional<RtuParity>("parity", RtuParity::none);
  } else {
    target.host = connection.required<std::string>("host");
    target.port = connection.optional<std::uint16_t>("port", 502);
    target.every = std::chrono::milliseconds(connection.optional<std::uint32_t>("pollInterval", 1000));
  }
  if (const auto* view = fields.find("view"))
    target.endianness = ObjectReader(*view).optional<Endianness>("endianness", Endianness::big);
  const auto* blocks = fields.find("blocks");
  if (blocks == nullptr) throw json_read::ReadError("missing field `blocks`");
  if (auto added = add_blocks(*blocks, target); !added) throw json_read::ReadError("field `blocks`: " + added.error());
  return target;
}

}  // namespace

Status add_blocks(const nlohmann::json& blocks, PollTarget& target) {
  if (!blocks.is_array()) return fail("not a list of read blocks");
  try {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const ObjectReader block(blocks[i]);
      const auto name = block.required<std::string>("name");
      const auto address = block.required<std::uint16_t>("address");
      const auto quantity = block.optional<std::uint16_t>("quantity", 1);
      const auto type_name = block.optional<std::string>("type", "uint16");
      // A text block is read as its raw registers, as the interface reads it.
      const auto type = type_name == "string" ? RegisterType::uint16 : json_read::read<RegisterType>(type_name);
      const auto area = block.optional<std::string>("area", default_register_area());
      const auto order = block.maybe<Endianness>("endianness");
      const auto scale = block.optional<double>("scale", 1.0);
      if (quantity == 0) return fail("block " + std::to_string(i + 1) + " (" + name + "): quantity 0");
      const std::uint32_t size = words_for(type);
      if (address + quantity * size > 65536u)
        return fail("block " + std::to_string(i + 1) + " (" + name + "): ends past address 65535");
      for (std::uint32_t k = 0; k < quantity; ++k) {
        const auto element = static_cast<std::uint16_t>(address + k * size);
        ModbusTag tag{quantity == 1 ? name : element_name(name, element), element, type, scale, area, order};
        target.columns.push_back({tag.name, ""});
        target.tags.push_back(std::move(tag));
      }
    }
  } catch (const json_read::ReadError& e) {
    return fail(e.what());
  }
  if (target.tags.empty()) return fail("no read blocks");
  return success();
}

void add_template(const SimDeviceProfile& profile, PollTarget& target) {
  const auto tags = template_tags(profile);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    target.columns.push_back({tags[i].name, profile.registers[i].unit});
    target.tags.push_back(tags[i]);
  }
}

Result<std::vector<PollTarget>> read_poll_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<PollTarget> targets;
  try {
    const auto parsed = json_read::parse_strict(text.str()).value;
    if (!parsed.is_object()) return fail(path.string() + ": not a profile or workspace (a JSON object)");
    if (const auto devices = parsed.find("devices"); devices != parsed.end()) {
      if (!devices->is_array() || devices->empty()) return fail(path.string() + ": `devices` is not a list of profiles");
      for (std::size_t i = 0; i < devices->size(); ++i) {
        try {
          targets.push_back(read_profile((*devices)[i]));
        } catch (const json_read::ReadError& e) {
          return fail(path.string() + ": device " + std::to_string(i + 1) + ": " + e.what());
        }
      }
    } else {
      targets.push_back(read_profile(parsed));
    }
  } catch (const json_read::ReadError& e) {
    return fail(path.string() + ": " + e.what());
  } catch (const nlohmann::json::exception& e) {
    return fail(path.string() + ": not JSON: " + e.what());
  }
  return targets;
}

}  // namespace brimlet
