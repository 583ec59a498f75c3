#include "engine/core/protocol_error.hpp"

#include <array>
#include <string_view>

namespace brimlet {

std::string ProtocolError::display() const {
  // Indexed by Kind. NotConnected carries no message, so its prefix is the whole text.
  static constexpr std::array<std::string_view, 7> kPrefixes = {
      "Connection failed: ", "Timeout: ",        "Read failed: ",    "Write failed: ",
      "Not connected",       "Invalid config: ", "Protocol error: ",
  };
  const auto index = static_cast<std::size_t>(kind_);
  std::string text(index < kPrefixes.size() ? kPrefixes[index] : std::string_view("Protocol error: "));
  text += message_;
  return text;
}

}  // namespace brimlet
