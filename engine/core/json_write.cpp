#include "engine/core/json_write.hpp"

#include <charconv>
#include <utility>

namespace brimlet::json_write {

void string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void number(std::string& out, std::uint64_t n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void Object::key(std::string_view key) {
  if (!std::exchange(first_, false)) out_ += ',';
  json_write::string(out_, key);
  out_ += ':';
}

Object& Object::number(std::string_view key, std::uint64_t n) {
  this->key(key);
  json_write::number(out_, n);
  return *this;
}

Object& Object::string(std::string_view key, std::string_view s) {
  this->key(key);
  json_write::string(out_, s);
  return *this;
}

Object& Object::boolean(std::string_view key, bool b) {
  this->key(key);
  out_ += b ? "true" : "false";
  return *this;
}

Object& Object::null(std::string_view key) {
  this->key(key);
  out_ += "null";
  return *this;
}

}  // namespace brimlet::json_write
