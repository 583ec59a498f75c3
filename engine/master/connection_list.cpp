#include "engine/master/connection_list.hpp"

#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace {

boost::asio::awaitable<const char*> state_of(MasterConnection& connection) {
  auto& slot = *connection.client;
  auto guard = co_await slot.mutex.lock();
  if (slot.client) co_return slot.client->known_dead() ? "lost" : "connected";
  if (slot.lent > 0) co_return "connected";  // a command is using it
  co_return connection.connecting.load() > 0 ? "connecting" : "disconnected";
}

}  // namespace

boost::asio::awaitable<nlohmann::json> describe_connections(const MasterConnections& connections) {
  auto out = nlohmann::json::array();
  for (const auto& connection : connections.all()) {
    const auto state = co_await state_of(*connection);
    const auto setup = connection->description->get();
    const bool described = setup.is_object();
    out.push_back({{"name", connection->name},
                   {"transport", described ? setup.at("transport") : nullptr},
                   {"address", described ? setup.value("address", nlohmann::json(nullptr)) : nullptr},
                   {"state", state}});
  }
  co_return out;
}

}  // namespace brimlet
