#include "engine/core/json_read.hpp"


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

namespace {

// The DOM builder of a plain parse, plus the keys of each open object, so that a key given twice is
// found without the slower callback parser.
class StrictSax {
 public:
  explicit StrictSax(StrictParse& out) : out_(out), dom_(out.value, /*allow_exceptions=*/true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    enter();
    open_.push_back(keys_.size());
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    // Objects here have a handful of keys: a linear search over the open object's keys is cheapest.
    for (std::size_t i = open_.back(); i < keys_.size(); ++i) {
      if (keys_[i] == k) {
        if (!out_.duplicate_key) out_.duplicate_key = k;
        return dom_.key(k);
      }
    }
    keys_.push_back(k);
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    keys_.resize(open_.back());
    open_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    enter();
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // The parser hands its error over as the base class; rethrow it as what it is, as a plain parse does.
  [[noreturn]] bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) throw *syntax;
    if (const auto* range = dynamic_cast<const Json::out_of_range*>(&e)) throw *range;
    throw Json::other_error::create(501, e.what(), nullptr);
  }

 private:
  void enter() {
    if (++depth_ > max_nesting)
      throw Json::out_of_range::create(406, "nested deeper than " + std::to_string(max_nesting) + " levels", nullptr);
  }

  StrictParse& out_;
  std::size_t depth_ = 0;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::string> keys_;  // keys of every open object, innermost last
  std::vector<std::size_t> open_;  // where each open object's keys start in keys_
};

}  // namespace

StrictParse parse_strict(std::string_view text) {
  StrictParse out;
  StrictSax sax(out);
  Json::sax_parse(text.begin(), text.end(), &sax);
  return out;
}

}  // namespace brimlet::json_read
