#include "engine/sim/profile.hpp"

namespace brimlet {

using json_read::ObjectReader;

SimRegisterDef json_read::Reader<SimRegisterDef>::read(const Json& j) {
  ObjectReader r(j);
  SimRegisterDef q;
  q.name = r.required<std::string>("name");
  q.unit = r.required<std::string>("unit");
  q.description = r.required<std::string>("description");
  q.initial = r.required<double>("initial");
  q.min = r.required<double>("min");
  q.max = r.required<double>("max");
  q.drift = r.required<double>("drift");
  q.is_counter = r.required<bool>("isCounter");
  q.counter_rate = r.required<double>("counterRate");
  q.locked = r.optional<bool>("locked", false);
  return q;
}

SimDeviceProfile json_read::Reader<SimDeviceProfile>::read(const Json& j) {
  ObjectReader r(j);
  SimDeviceProfile p;
  p.id = r.required<std::string>("id");
  p.manufacturer = r.required<std::string>("manufacturer");
  p.model = r.required<std::string>("model");
  p.description = r.required<std::string>("description");
  p.base_address = r.required<std::uint16_t>("baseAddress");
  p.registers = r.required<std::vector<SimRegisterDef>>("registers");
  return p;
}

}  // namespace brimlet
