#pragma once

// Scan of one /24 network for hosts that accept TCP connections on a port.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine/core/result.hpp"

namespace brimlet {

struct ScanResult {
  std::string ip;
  bool port_open = false;
  std::optional<std::string> hostname;
};

// The JSON array of the results, each object's keys in the order ip, port_open, hostname.
std::string to_json_text(const std::vector<ScanResult>& results);

// The first three dot-separated parts of `subnet`, or the "Invalid subnet" failure.
Result<std::string> subnet_prefix(const std::string& subnet);

// Tries hosts 1..254 of the prefix at once, each bounded by 500 ms, then names them from the
// address-resolution table. Hosts with the port open come first, each group in host order.
boost::asio::awaitable<Result<std::vector<ScanResult>>> scan_network(std::string subnet, std::uint16_t port);

}  // namespace brimlet
