#include "engine/master/client_slot.hpp"

#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace asio = boost::asio;

asio::awaitable<std::shared_ptr<ModbusClient>> take_client(ClientSlot& slot) {
  auto guard = co_await slot.mutex.lock();
  co_return std::exchange(slot.client, nullptr);
}

asio::awaitable<void> install_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client) {
  std::shared_ptr<ModbusClient> replaced;
  {
    auto guard = co_await slot.mutex.lock();
    replaced = std::exchange(slot.client, std::move(client));
  }
  // Released outside the lock: the last reference closes its transport.
}

asio::awaitable<void> return_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client) {
  {
    auto guard = co_await slot.mutex.lock();
    if (!slot.client) {
      slot.client = std::move(client);
      co_return;
    }
  }
  co_await client->disconnect();
}

asio::awaitable<void> drop_dead_client(ClientSlot& slot) {
  std::shared_ptr<ModbusClient> dead;
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.client && slot.client->known_dead()) dead = std::exchange(slot.client, nullptr);
  }
}

asio::awaitable<bool> finish_with_client(MasterState& master, std::shared_ptr<ModbusClient> client) {
  if (master.stop_requested->load()) {
    co_await client->disconnect();
    co_return false;
  }
  co_await return_client(*master.client, std::move(client));
  co_return true;
}

}  // namespace brimlet
