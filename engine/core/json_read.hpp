#pragma once

// Strict readers from JSON into engine types. A reader throws ReadError with a message that names
// the key or value at fault; the command layer turns it into an invocation error.

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimlet::json_read {

using Json = nlohmann::json;

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Name of a JSON value's type as it appears in messages ("string", "floating point `1.5`", ...).
std::string describe(const Json& j);

[[noreturn]] void invalid_type(const Json& j, std::string_view expected);

// Reader<T>::read(j) turns one JSON value into T or throws ReadError. Records specialise it
// beside their definition.
template <class T, class Enable = void>
struct Reader;

template <class T>
T read(const Json& j) {
  return Reader<T>::read(j);
}

template <class T>
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T read(const Json& j) {
    constexpr bool is_signed = std::is_signed_v<T>;
    constexpr int bits = sizeof(T) * 8;
    const std::string expected =
        std::string(is_signed ? "signed " : "unsigned ") + std::to_string(bits) + "-bit integer";
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throw ReadError("integer " + std::to_string(v) + " out of range for " + expected);
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        throw ReadError("integer " + std::to_string(v) + " out of range for " + expected);
      return static_cast<T>(v);
    }
    invalid_type(j, expected);
  }
};

template <>
struct Reader<double> {
  static double read(const Json& j) {
    if (!j.is_number()) invalid_type(j, "a number");
    return j.get<double>();
  }
};

template <>
struct Reader<bool> {
  static bool read(const Json& j) {
    if (!j.is_boolean()) invalid_type(j, "a boolean");
    return j.get<bool>();
  }
};

template <>
struct Reader<std::string> {
  static std::string read(const Json& j) {
    if (!j.is_string()) invalid_type(j, "a string");
    return j.get<std::string>();
  }
};

// Absent and null both read as nothing.
template <class T>
struct Reader<std::optional<T>> {
  static std::optional<T> read(const Json& j) {
    if (j.is_null()) return std::nullopt;
    return Reader<T>::read(j);
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static std::vector<T> read(const Json& j) {
    if (!j.is_array()) invalid_type(j, "an array");
    std::vector<T> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      try {
        out.push_back(Reader<T>::read(j[i]));
      } catch (const ReadError& e) {
        throw ReadError("element " + std::to_string(i) + ": " + e.what());
      }
    }
    return out;
  }
};

// Reads the fields of one JSON object. Keys that are not asked for are ignored.
class ObjectReader {
 public:
  explicit ObjectReader(const Json& j);

  bool has(std::string_view key) const;

  template <class T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) throw ReadError("missing field `" + std::string(key) + "`");
    return field<T>(key, *v);
  }

  template <class T>
  T optional(std::string_view key, T fallback) const {
    const Json* v = find(key);
    return v == nullptr ? std::move(fallback) : field<T>(key, *v);
  }

  // Absent or null gives nothing.
  template <class T>
  std::optional<T> maybe(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return field<T>(key, *v);
  }

  const Json* find(std::string_view key) const;

 private:
  template <class T>
  static T field(std::string_view key, const Json& v) {
    try {
      return Reader<T>::read(v);
    } catch (const ReadError& e) {
      throw ReadError("field `" + std::string(key) + "`: " + e.what());
    }
  }

  const Json& j_;
};

// Reads one of a fixed list of lower-case names into its index; an unknown name is an error naming it.
std::size_t read_variant(const Json& j, std::initializer_list<std::string_view> names);

// Deeper nesting than any command, fleet or template needs. Code that walks a JSON tree recursively
// (comparison, hashing, schema validation, printing) takes one stack frame or more a level: the limit
// keeps a hostile document off the end of the stack.
inline constexpr std::size_t max_nesting = 256;

// Parses JSON text. Syntax errors throw nlohmann::json::parse_error, nesting deeper than max_nesting
// nlohmann::json::out_of_range (before any deeper level is built). A key given twice in one object
// does not stop the parse; the first such key is reported in `duplicate_key`.
struct StrictParse {
  Json value;
  std::optional<std::string> duplicate_key;
};
StrictParse parse_strict(std::string_view text);

}  // namespace brimlet::json_read
