#pragma once

// Scan of one /24 network for hosts that accept TCP connections on a port.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/core/result.hpp"

namespace brimlet {

struct ScanResult {
  std::string ip;
  bool port_open = false;
  std::optional<std::string> hostname;
};

void to_json(nlohmann::json& j, const ScanResult& r);

// The first three dot-separated parts of `subnet`, or the "Invalid subnet" failure.
Result<std::string> subnet_prefix(const std::string& subnet);

// Tries hosts 1..254 of the prefix at once, each bounded by 500 ms, then names them from the
// address-resolution table. Hosts with the port open come first, each group in host order.
boost::asio::awaitable<Result<std::vector<ScanResult>>> scan_network(std::string subnet, std::uint16_t port);

}  // namespace brimlet
