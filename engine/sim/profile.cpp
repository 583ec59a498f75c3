#include "engine/sim/profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/codec.hpp"
#include "engine/core/hex.hpp"
#include "engine/device/identification.hpp"

namespace brimlet {

using json_read::ObjectReader;
using json_read::ReadError;

namespace {

constexpr std::array<std::string_view, 7> kIdentificationKeys = {
    "vendorName", "productCode", "revision", "vendorUrl", "productName", "modelName", "userApplicationName"};
constexpr std::array<std::string_view, 5> kMapKeys = {"area", "address", "type", "scale", "wordOrder"};
constexpr std::array<std::string_view, 8> kDeriveOps = {"sum",      "mean", "product", "hypot",
                                                        "ratio",    "reactive", "cos", "integral"};

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

template <std::size_t N>
std::string listed(const std::array<std::string_view, N>& names) {
  std::string out;
  for (auto n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

std::string text_field(const json_read::Json& j, std::string_view key) {
  if (!j.is_string()) throw ReadError("`" + std::string(key) + "` must be a string, not " + json_read::describe(j));
  return j.get<std::string>();
}

device::Area read_area(const json_read::Json& j) {
  const auto name = text_field(j, "area");
  if (auto area = device::area_named(name)) return *area;
  throw ReadError("unknown area " + in_quotes(name) + " (" + listed(device::kAreaNames) + ")");
}

// "bool" in a bit table, one of the register types in a register table.
void read_type(const json_read::Json& j, SimRegisterDef& q) {
  const auto name = text_field(j, "type");
  if (is_bit_area(q.area)) {
    if (name != "bool")
      throw ReadError("type " + in_quotes(name) + " in the " + std::string(area_name(q.area)) +
                      " table, which holds only \"bool\"");
    return;
  }
  if (name == "bool")
    throw ReadError("type \"bool\" in the " + std::string(area_name(q.area)) +
                    " table; bits go in the coil or discrete table");
  try {
    q.type = json_read::read<RegisterType>(j);
  } catch (const ReadError&) {
    throw ReadError("unknown type " + in_quotes(name) +
                    " (bool, int16, uint16, int32, uint32, int64, uint64, float32, float64)");
  }
}

double finite(const ObjectReader& r, std::string_view key, double fallback) {
  const double v = r.optional<double>(key, fallback);
  if (!std::isfinite(v)) throw ReadError("field `" + std::string(key) + "`: must be a finite number");
  return v;
}

Derivation read_derivation(const json_read::Json& j) {
  if (!j.is_object()) throw ReadError("field `derive`: expected an object {op, of, factor}, not " + json_read::describe(j));
  ObjectReader r(j);
  Derivation d;
  const auto op = r.required<std::string>("op");
  auto known = std::find(kDeriveOps.begin(), kDeriveOps.end(), op);
  if (known == kDeriveOps.end()) throw ReadError("derive: unknown op " + in_quotes(op) + " (" + listed(kDeriveOps) + ")");
  d.op = static_cast<DeriveOp>(known - kDeriveOps.begin());
  d.of = r.required<std::vector<std::string>>("of");
  d.factor = finite(r, "factor", 1.0);
  const std::size_t n = d.of.size();
  const bool fits = d.op == DeriveOp::ratio || d.op == DeriveOp::reactive ? n == 2
                    : d.op == DeriveOp::cos || d.op == DeriveOp::integral ? n == 1
                                                                          : n >= 1;
  if (!fits)
    throw ReadError("derive: op " + in_quotes(op) + " takes " +
                    (d.op == DeriveOp::ratio || d.op == DeriveOp::reactive ? std::string("two quantities")
                     : d.op == DeriveOp::cos || d.op == DeriveOp::integral ? std::string("one quantity")
                                                                           : std::string("at least one quantity")) +
                    " in `of`, not " + std::to_string(n));
  return d;
}

Following read_following(const json_read::Json& j) {
  if (!j.is_object())
    throw ReadError("field `follows`: expected an object {quantity, timeConstantMs, factor}, not " +
                    json_read::describe(j));
  ObjectReader r(j);
  Following f;
  f.quantity = r.required<std::string>("quantity");
  f.time_constant_ms = finite(r, "timeConstantMs", 0.0);
  if (f.time_constant_ms < 0) throw ReadError("follows: `timeConstantMs` must not be negative");
  f.factor = finite(r, "factor", 1.0);
  return f;
}

// The behaviour keys; a quantity has at most one behaviour.
void read_behaviour(const ObjectReader& r, SimRegisterDef& q) {
  if (const auto* w = r.find("writable")) {
    if (!w->is_string() || w->get<std::string>() != "hold")
      throw ReadError("field `writable`: the only value is \"hold\" (a setpoint that keeps what is written), not " +
                      w->dump());
    q.hold = true;
  }
  if (r.has("nominal") != r.has("band")) throw ReadError("`nominal` and `band` go together");
  if (r.has("nominal")) {
    q.nominal = finite(r, "nominal", 0.0);
    q.band = finite(r, "band", 0.0);
    if (q.band < 0) throw ReadError("field `band`: must not be negative");
  }
  if (const auto* f = r.find("follows")) q.follows = read_following(*f);
  if (const auto* d = r.find("derive")) q.derive = read_derivation(*d);
  const int kinds = int{q.hold} + int{q.nominal.has_value()} + int{q.follows.has_value()} + int{q.derive.has_value()};
  if (kinds > 1) throw ReadError("give at most one of `writable`, `nominal`, `follows` and `derive`");
  if (q.is_counter && (q.nominal || q.follows))
    throw ReadError("a counter counts (or integrates, with `derive`); `nominal` and `follows` are for other quantities");
}

SimRegisterDef read_quantity(const json_read::Json& j) {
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
  for (auto key : kMapKeys) q.declares_map = q.declares_map || r.has(key);
  if (const auto* area = r.find("area")) q.area = read_area(*area);
  if (const auto* type = r.find("type")) read_type(*type, q);
  q.address = r.maybe<std::uint16_t>("address");
  q.scale = r.optional<double>("scale", 1.0);
  if (!std::isfinite(q.scale) || q.scale == 0) throw ReadError("field `scale`: must be a number other than 0");
  q.word_order = r.optional<Endianness>("wordOrder", Endianness::big);
  read_behaviour(r, q);
  return q;
}

// The quantity's own name and place, for messages.
std::string which(const SimRegisterDef& q, std::size_t index) {
  return "quantity " + in_quotes(q.name) + " (registers[" + std::to_string(index) + "])";
}

std::string noun(device::Area area) {
  switch (area) {
    case device::Area::coil:
      return "coil";
    case device::Area::discrete:
      return "discrete input";
    case device::Area::input:
      return "input register";
    case device::Area::holding:
      break;
  }
  return "holding register";
}

std::string span_text(const SimRegisterDef& q, std::uint32_t first, std::uint32_t count) {
  return noun(q.area) + "s " + std::to_string(first) + ".." + std::to_string(first + count - 1);
}

std::map<std::uint8_t, std::string> read_identification(const json_read::Json& j) {
  if (!j.is_object()) throw ReadError("field `identification`: expected an object, not " + json_read::describe(j));
  std::map<std::uint8_t, std::string> objects;
  auto put = [&](std::uint8_t id, const std::string& where, const json_read::Json& value) {
    auto text = text_field(value, where);
    if (text.size() > device::kMaxObjectLength)
      throw ReadError("identification `" + where + "`: " + std::to_string(text.size()) + " bytes, more than the " +
                      std::to_string(device::kMaxObjectLength) + " one answer holds");
    objects[id] = std::move(text);
  };
  for (const auto& [key, value] : j.items()) {
    if (key == "extended") {
      if (!value.is_object())
        throw ReadError("identification `extended`: expected an object of ids 128-255, not " +
                        json_read::describe(value));
      for (const auto& [id_text, text] : value.items()) {
        const bool digits = !id_text.empty() && id_text.size() <= 3 &&
                            std::all_of(id_text.begin(), id_text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int id = digits ? std::stoi(id_text) : -1;
        if (id < 128 || id > 255)
          throw ReadError("identification `extended`: object id " + in_quotes(id_text) +
                          " is not a number from 128 to 255");
        put(static_cast<std::uint8_t>(id), "extended." + id_text, text);
      }
      continue;
    }
    auto known = std::find(kIdentificationKeys.begin(), kIdentificationKeys.end(), key);
    if (known == kIdentificationKeys.end())
      throw ReadError("identification: unknown key " + in_quotes(key) + " (" + listed(kIdentificationKeys) +
                      ", extended)");
    put(static_cast<std::uint8_t>(known - kIdentificationKeys.begin()), key, value);
  }
  return objects;
}

std::vector<std::uint8_t> read_server_id(const json_read::Json& j) {
  const auto text = text_field(j, "serverId");
  auto bytes = parse_hex(text);
  if (!bytes) throw ReadError("serverId " + in_quotes(text) + " is not hexadecimal bytes (such as \"4201FF\")");
  // The answer holds a byte count and the bytes.
  if (bytes->size() > modbus::kMaxPduSize - 2)
    throw ReadError("serverId: " + std::to_string(bytes->size()) + " bytes, more than the " +
                    std::to_string(modbus::kMaxPduSize - 2) + " one answer holds");
  return std::move(*bytes);
}

}  // namespace

std::uint32_t registers_of(const SimRegisterDef& q) {
  return is_bit_area(q.area) ? 1 : static_cast<std::uint32_t>(words_for(type_of(q)));
}

std::vector<QuantityPlace> place_quantities(const SimDeviceProfile& profile) {
  const auto& quantities = profile.registers;
  std::array<std::uint32_t, 4> next;
  next.fill(profile.base_address);
  std::vector<QuantityPlace> places;
  places.reserve(quantities.size());
  std::array<std::vector<std::size_t>, 4> by_area;
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    const auto& q = quantities[i];
    const auto area = static_cast<std::size_t>(q.area);
    const std::uint32_t first = q.address ? *q.address : next[area];
    const auto size = registers_of(q);
    if (first + size > 65536)
      throw ReadError(which(q, i) + ": " + span_text(q, first, size) + " reach past address 65535");
    places.push_back({q.area, static_cast<std::uint16_t>(first), size});
    next[area] = first + size;
    by_area[area].push_back(i);
  }
  for (auto& indices : by_area) {
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return places[a].address < places[b].address; });
    for (std::size_t k = 1; k < indices.size(); ++k) {
      const auto& before = places[indices[k - 1]];
      const auto& at = places[indices[k]];
      if (at.address >= before.address + before.size) continue;
      const auto& q = quantities[indices[k]];
      throw ReadError(which(q, indices[k]) + " overlaps " + which(quantities[indices[k - 1]], indices[k - 1]) + " at " +
                      noun(q.area) + " " + std::to_string(at.address));
    }
  }
  return places;
}

std::size_t quantity_index(const SimDeviceProfile& profile, const std::string& name, const std::string& who) {
  for (std::size_t i = 0; i < profile.registers.size(); ++i)
    if (profile.registers[i].name == name) return i;
  throw ReadError(who + ": no quantity named " + in_quotes(name));
}

std::vector<DerivedStep> derivation_order(const SimDeviceProfile& profile) {
  const auto& quantities = profile.registers;
  std::vector<DerivedStep> steps(quantities.size());
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    if (!quantities[i].derive) continue;
    steps[i].quantity = i;
    for (const auto& name : quantities[i].derive->of)
      steps[i].operands.push_back(quantity_index(profile, name, which(quantities[i], i) + " derive"));
  }
  // Depth-first: a derived quantity after the derived quantities it reads. An integral reads its
  // operand's value of the same tick but is read by others as a total, so it may not close a loop.
  enum Mark : std::uint8_t { unseen, visiting, done };
  std::vector<Mark> marks(quantities.size(), unseen);
  std::vector<DerivedStep> order;
  auto visit = [&](auto& self, std::size_t i) -> void {
    if (!quantities[i].derive || marks[i] == done) return;
    if (marks[i] == visiting) throw ReadError(which(quantities[i], i) + ": its derivation reads itself");
    marks[i] = visiting;
    for (auto operand : steps[i].operands) self(self, operand);
    marks[i] = done;
    order.push_back(std::move(steps[i]));
  };
  for (std::size_t i = 0; i < quantities.size(); ++i) visit(visit, i);
  return order;
}

bool SimDeviceProfile::plain() const {
  return !identification && !server_id &&
         std::none_of(registers.begin(), registers.end(), [](const SimRegisterDef& q) { return q.declares_map; });
}

SimDeviceProfile json_read::Reader<SimDeviceProfile>::read(const Json& j) {
  ObjectReader r(j);
  SimDeviceProfile p;
  p.id = r.required<std::string>("id");
  p.manufacturer = r.required<std::string>("manufacturer");
  p.model = r.required<std::string>("model");
  p.description = r.required<std::string>("description");
  p.base_address = r.required<std::uint16_t>("baseAddress");
  const auto* list = r.find("registers");
  if (list == nullptr) throw ReadError("missing field `registers`");
  if (!list->is_array()) throw ReadError("field `registers`: expected an array, not " + describe(*list));
  p.registers.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    try {
      p.registers.push_back(read_quantity((*list)[i]));
    } catch (const ReadError& e) {
      const auto& item = (*list)[i];
      const bool named = item.is_object() && item.contains("name") && item["name"].is_string();
      throw ReadError((named ? "quantity " + in_quotes(item["name"].get<std::string>()) + " " : std::string()) +
                      "(registers[" + std::to_string(i) + "]): " + e.what());
    }
  }
  place_quantities(p);
  derivation_order(p);
  for (std::size_t i = 0; i < p.registers.size(); ++i)
    if (const auto& f = p.registers[i].follows) quantity_index(p, f->quantity, which(p.registers[i], i) + " follows");
  if (const auto* objects = r.find("identification")) p.identification = read_identification(*objects);
  if (const auto* id = r.find("serverId")) p.server_id = read_server_id(*id);
  return p;
}

}  // namespace brimlet
