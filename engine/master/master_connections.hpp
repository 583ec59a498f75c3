#pragma once

// The master's connections by name. Commands without a `connection` argument use the default one,
// which always exists; a named connection is made by its first connecting command and removed by its
// disconnect. Each connection has its own client, traffic log and stop flags, so one slow or dead
// device never holds up another.
//
// Thread safety: every member may be called from any thread.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/command_table.hpp"
#include "engine/core/result.hpp"

namespace brimlet {

struct MasterConnection;
class RecentTraffic;

inline constexpr const char* kDefaultConnection = "default";
inline constexpr std::size_t kMaxConnections = 64;  // the default one included
inline constexpr std::size_t kMaxConnectionNameLength = 64;
// The recent packets kept for "Export pcapng", by the rule the Traffic view keeps its entries by: 5,000
// shared out among the open connections, at least 500 each. A removed connection keeps 500.
inline constexpr std::size_t kRecentPackets = 5000;
inline constexpr std::size_t kRecentPacketsEach = 500;

// The `connection` argument every master command takes: the default connection's name when it is
// absent or null; an InvocationError for anything but a name of 1 to 64 printable characters.
inline constexpr const char* kConnectionArgument = "connection";
std::string connection_argument(const Args& args);
inline Param connection_param() { return optional_param(kConnectionArgument); }

class MasterConnections {
 public:
  MasterConnections();

  MasterConnection& default_connection() const { return *default_; }

  // The connection of that name; null when there is none.
  std::shared_ptr<MasterConnection> find(const std::string& name) const;
  // The connection of that name, made when there is none yet; fails when the limit is reached.
  Result<std::shared_ptr<MasterConnection>> open(const std::string& name);
  // Removes a named connection, if it is still the one registered under its name. The default stays.
  void remove(const std::shared_ptr<MasterConnection>& connection);
  // Whether `connection` is still the one registered under its name.
  bool holds(const MasterConnection& connection) const;
  // Every connection, the default first, then by name.
  std::vector<std::shared_ptr<MasterConnection>> all() const;
  // The recent traffic of the connection of that name, or, once it was removed, what it had kept (for the
  // last kMaxConnections removed); null when there is neither. A connection opened again under the name
  // goes on keeping it.
  std::shared_ptr<RecentTraffic> traffic(const std::string& name) const;

 private:
  std::shared_ptr<MasterConnection> default_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MasterConnection>, std::less<>> named_;  // guarded by mutex_
  // Gives every open connection its share of kRecentPackets; with mutex_ held.
  void share_traffic();
  // The traffic of removed connections, oldest removal first; guarded by mutex_.
  std::deque<std::pair<std::string, std::shared_ptr<RecentTraffic>>> removed_traffic_;
};

}  // namespace brimlet
