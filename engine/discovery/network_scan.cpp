#include "engine/discovery/network_scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/core/async/parker.hpp"
#include "engine/core/blocking.hpp"
#include "engine/core/json_write.hpp"
#include "engine/discovery/arp_table.hpp"

namespace brimlet {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kProbeLimit = std::chrono::milliseconds(500);
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;
// `arp -a` answers in milliseconds, unless its own name lookups wait for a DNS server that never answers.
constexpr auto kArpLimit = std::chrono::seconds(2);

// True when a TCP connection to address:port is established within the limit. Only numeric
// addresses are tried: a prefix that is not an IPv4 network gives closed ports without any name
// lookup leaving the machine.
asio::awaitable<bool> probe(std::string address, std::uint16_t port) {
  boost::system::error_code ec;
  auto ip = asio::ip::make_address_v4(address, ec);
  if (ec) co_return false;
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  asio::steady_timer limit(executor, kProbeLimit);
  auto outcome = co_await (socket.async_connect({ip, port}, asio::as_tuple(asio::use_awaitable)) ||
                           limit.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() != 0) co_return false;
  auto [connect_error] = std::get<0>(outcome);
  co_return !connect_error;
}

}  // namespace

std::string to_json_text(const std::vector<ScanResult>& results) {
  std::string out = "[";
  for (const auto& r : results) {
    if (out.size() > 1) out += ',';
    json_write::Object host(out);
    host.string("ip", r.ip).boolean("port_open", r.port_open);
    if (r.hostname) {
      host.string("hostname", *r.hostname);
    } else {
      host.null("hostname");
    }
    host.end();
  }
  out += ']';
  return out;
}

namespace {

// "0" to "255", in decimal.
bool is_octet(const std::string& part) {
  if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(part) <= 255;
}

}  // namespace

Result<std::string> subnet_prefix(const std::string& subnet) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = subnet.find('.', start);
    parts.push_back(subnet.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Three numbers, optionally followed by a host part that is ignored ("192.168.1.0", "192.168.1.");
  // anything else would make probe addresses out of text that is not one.
  const bool valid = (parts.size() == 3 || (parts.size() == 4 && (parts[3].empty() || is_octet(parts[3])))) &&
                     is_octet(parts[0]) && is_octet(parts[1]) && is_octet(parts[2]);
  if (!valid) return fail("Invalid subnet, expected e.g. 192.168.1");
  return parts[0] + "." + parts[1] + "." + parts[2];
}

asio::awaitable<Result<std::vector<ScanResult>>> scan_network(std::string subnet, std::uint16_t port) {
  auto prefix = subnet_prefix(subnet);
  if (!prefix) co_return Failure{prefix.error()};

  // All probes start before any is awaited; each records its outcome in its own slot.
  struct Probes {
    explicit Probes(const asio::any_io_executor& ex) : all_done(ex) {}
    std::vector<std::optional<bool>> open = std::vector<std::optional<bool>>(kLastHost - kFirstHost + 1);
    std::atomic<int> pending{kLastHost - kFirstHost + 1};
    async::Parker all_done;
  };
  auto executor = co_await asio::this_coro::executor;
  auto probes = std::make_shared<Probes>(executor);
  for (int host = kFirstHost; host <= kLastHost; ++host) {
    // A strand per probe: the connection and the time limit race, and the loser is cancelled from the
    // thread that completed the winner, which on the pool could meet the loser completing.
    asio::co_spawn(asio::make_strand(executor), probe(*prefix + "." + std::to_string(host), port),
                   [probes, slot = host - kFirstHost](std::exception_ptr error, bool open) {
                     // A probe that ended abnormally keeps an empty slot and contributes no record.
                     if (!error) probes->open[slot] = open;
                     if (--probes->pending == 0) probes->all_done.unpark();
                   });
  }
  co_await probes->all_done.park();

  std::vector<ScanResult> results;
  for (int host = kFirstHost; host <= kLastHost; ++host) {
    if (auto open = probes->open[host - kFirstHost])
      results.push_back({*prefix + "." + std::to_string(host), *open, std::nullopt});
  }

  // Named, not a temporary: g++ 12 destroys closures passed straight into co_await twice.
  auto read_names = [] { return read_name_table(kArpLimit); };
  auto names = co_await run_blocking(std::move(read_names));
  for (auto& r : results) {
    auto it = names.find(r.ip);
    if (it != names.end() && !it->second.empty()) r.hostname = it->second;
  }
  std::stable_sort(results.begin(), results.end(),
                   [](const ScanResult& a, const ScanResult& b) { return a.port_open && !b.port_open; });
  co_return results;
}

}  // namespace brimlet
