#include "engine/core/json_read.hpp"

#include <set>

namespace brimlet::json_read {

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + j.dump() + "`";
    case Json::value_t::string: return "string " + j.dump();
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
  }
}

void invalid_type(const Json& j, std::string_view expected) {
  throw ReadError("invalid type: " + describe(j) + ", expected " + std::string(expected));
}

ObjectReader::ObjectReader(const Json& j) : j_(j) {
  if (!j.is_object()) invalid_type(j, "an object");
}

const Json* ObjectReader::find(std::string_view key) const {
  auto it = j_.find(key);
  return it == j_.end() ? nullptr : &*it;
}

bool ObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

std::size_t read_variant(const Json& j, std::initializer_list<std::string_view> names) {
  if (!j.is_string()) {
    std::string expected = "one of";
    for (auto n : names) expected += " `" + std::string(n) + "`";
    invalid_type(j, expected);
  }
  const auto& text = j.get_ref<const std::string&>();
  std::size_t index = 0;
  for (auto n : names) {
    if (text == n) return index;
    ++index;
  }
  std::string message = "unknown variant `" + text + "`, expected one of ";
  bool first = true;
  for (auto n : names) {
    message += (first ? "`" : ", `") + std::string(n) + "`";
    first = false;
  }
  throw ReadError(message);
}

StrictParse parse_strict(std::string_view text) {
  StrictParse out;
  // One set of seen keys per open object; arrays push an unused set so depths line up.
  std::vector<std::set<std::string>> seen;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.empty()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (!seen.back().insert(key).second && !out.duplicate_key) out.duplicate_key = key;
        }
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  out.value = Json::parse(text.begin(), text.end(), callback);
  return out;
}

}  // namespace brimlet::json_read
