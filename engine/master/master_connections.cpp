#include "engine/master/master_connections.hpp"

#include <algorithm>

#include "engine/app_state.hpp"

namespace brimlet {

std::string connection_argument(const Args& args) {
  auto name = args.get_or<std::string>(kConnectionArgument, kDefaultConnection);
  const std::string key = std::string("argument `") + kConnectionArgument + "`: ";
  if (name.empty()) throw InvocationError(key + "a connection name must not be empty");
  if (name.size() > kMaxConnectionNameLength)
    throw InvocationError(key + "a connection name has at most " + std::to_string(kMaxConnectionNameLength) +
                          " characters, this one " + std::to_string(name.size()));
  // Names go into events and lists as they are: no control characters that would garble them.
  if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
    throw InvocationError(key + "a connection name must not contain control characters");
  return name;
}

MasterConnections::MasterConnections() : default_(std::make_shared<MasterConnection>(kDefaultConnection)) {}

std::shared_ptr<MasterConnection> MasterConnections::find(const std::string& name) const {
  if (name == kDefaultConnection) return default_;
  std::lock_guard lock(mutex_);
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<MasterConnection>> MasterConnections::open(const std::string& name) {
  if (name == kDefaultConnection) return default_;
  std::lock_guard lock(mutex_);
  if (auto it = named_.find(name); it != named_.end()) return it->second;
  if (named_.size() + 1 >= kMaxConnections)
    return fail("Too many connections: at most " + std::to_string(kMaxConnections) +
                " at a time; disconnect one before connecting '" + name + "'");
  auto made = std::make_shared<MasterConnection>(name);
  if (auto kept = std::find_if(removed_traffic_.begin(), removed_traffic_.end(),
                               [&](const auto& entry) { return entry.first == name; });
      kept != removed_traffic_.end()) {
    made->traffic = std::move(kept->second);
    removed_traffic_.erase(kept);
  }
  named_.emplace(name, made);
  share_traffic();
  return made;
}

void MasterConnections::remove(const std::shared_ptr<MasterConnection>& connection) {
  std::lock_guard lock(mutex_);
  auto it = named_.find(connection->name);
  if (it == named_.end() || it->second != connection) return;
  named_.erase(it);
  std::erase_if(removed_traffic_, [&](const auto& entry) { return entry.first == connection->name; });
  connection->traffic->set_capacity(kRecentPacketsEach);
  removed_traffic_.emplace_back(connection->name, connection->traffic);
  if (removed_traffic_.size() > kMaxConnections) removed_traffic_.pop_front();
  share_traffic();
}

void MasterConnections::share_traffic() {
  const auto each = std::max(kRecentPacketsEach, kRecentPackets / (named_.size() + 1));
  default_->traffic->set_capacity(each);
  for (const auto& [_, connection] : named_) connection->traffic->set_capacity(each);
}

bool MasterConnections::holds(const MasterConnection& connection) const {
  if (&connection == default_.get()) return true;
  std::lock_guard lock(mutex_);
  auto it = named_.find(connection.name);
  return it != named_.end() && it->second.get() == &connection;
}

std::vector<std::shared_ptr<MasterConnection>> MasterConnections::all() const {
  std::vector<std::shared_ptr<MasterConnection>> out{default_};
  std::lock_guard lock(mutex_);
  for (const auto& [_, connection] : named_) out.push_back(connection);
  return out;
}

std::shared_ptr<RecentTraffic> MasterConnections::traffic(const std::string& name) const {
  if (name == kDefaultConnection) return default_->traffic;
  std::lock_guard lock(mutex_);
  if (auto it = named_.find(name); it != named_.end()) return it->second->traffic;
  for (const auto& [removed, traffic] : removed_traffic_)
    if (removed == name) return traffic;
  return nullptr;
}

}  // namespace brimlet
