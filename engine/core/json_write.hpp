#pragma once

// Writing small JSON values straight into text, for events sent many times a second.

#include <cstdint>
#include <string>
#include <string_view>

namespace brimlet::json_write {

// Appends `s` as a JSON string literal, quotes included.
void string(std::string& out, std::string_view s);
void number(std::string& out, std::uint64_t n);

// Appends one JSON object whose members come out in the order they are added (a record's own order,
// which nlohmann's object would sort):
//   json_write::Object(out).number("timestamp", t).string("detail", d).end();
class Object {
 public:
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  Object& number(std::string_view key, std::uint64_t n);
  Object& string(std::string_view key, std::string_view s);
  Object& boolean(std::string_view key, bool b);
  Object& null(std::string_view key);
  void end() { out_ += '}'; }

 private:
  void key(std::string_view key);
  std::string& out_;
  bool first_ = true;
};

}  // namespace brimlet::json_write
