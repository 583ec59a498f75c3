#include "engine/core/socket_address.hpp"

namespace brimlet {

namespace ip = boost::asio::ip;

std::optional<ip::tcp::endpoint> parse_socket_address(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  auto host = text.substr(0, colon);
  auto port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  unsigned long port = std::stoul(port_text);
  if (port > 65535) return std::nullopt;
  boost::system::error_code ec;
  ip::address address;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    address = ip::make_address_v6(host.substr(1, host.size() - 2), ec);
  } else {
    address = ip::make_address_v4(host, ec);
  }
  if (ec) return std::nullopt;
  return ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

}  // namespace brimlet
