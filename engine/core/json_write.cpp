#include "engine/core/json_write.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace brimlet::json_write {

namespace {

// Bytes that a JSON string cannot hold as they are: control characters, the quote, the backslash.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

}  // namespace

void string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs that need no escape (all of a typical message) are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (!kNeedsEscape[u]) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += '\\';
      out += s[i];
    }
  }
  out.append(s.data() + run, s.size() - run);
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
