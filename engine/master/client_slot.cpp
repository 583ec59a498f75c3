#include "engine/master/client_slot.hpp"

#include <boost/asio/this_coro.hpp>

#include "engine/core/async/parker.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

namespace asio = boost::asio;

namespace {

// Called with the slot's lock held, after the slot changed in a way the waiting command must see.
void wake_waiter(ClientSlot& slot) {
  if (slot.waiter) slot.waiter->unpark();
}

// Called with the slot's lock held: one borrowed client is back or gone.
void end_loan(ClientSlot& slot) {
  if (slot.lent > 0) --slot.lent;
  wake_waiter(slot);
}

}  // namespace

asio::awaitable<Borrowed> borrow_client(ClientSlot& slot, bool wait) {
  auto executor = co_await asio::this_coro::executor;
  auto guard = co_await slot.mutex.lock();
  if (slot.client) {
    ++slot.lent;
    co_return Borrowed{std::exchange(slot.client, nullptr)};
  }
  if (slot.lent == 0) co_return Borrowed{};
  if (!wait || slot.waiter) co_return Borrowed{nullptr, true};
  auto parker = std::make_shared<async::Parker>(executor);
  slot.waiter = parker;
  for (;;) {
    guard.release();
    co_await parker->park();
    auto relocked = co_await slot.mutex.lock();
    guard = std::move(relocked);
    if (slot.client || slot.lent == 0) break;
    parker->reset();  // another change than the one waited for: wait on
  }
  slot.waiter.reset();
  if (!slot.client) co_return Borrowed{};
  ++slot.lent;
  co_return Borrowed{std::exchange(slot.client, nullptr)};
}

asio::awaitable<std::shared_ptr<ModbusClient>> take_client(ClientSlot& slot) {
  auto guard = co_await slot.mutex.lock();
  co_return std::exchange(slot.client, nullptr);
}

asio::awaitable<void> install_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client) {
  std::shared_ptr<ModbusClient> replaced;
  {
    auto guard = co_await slot.mutex.lock();
    replaced = std::exchange(slot.client, std::move(client));
    wake_waiter(slot);
  }
  // Released outside the lock: the last reference closes its transport.
}

asio::awaitable<void> return_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client) {
  {
    auto guard = co_await slot.mutex.lock();
    const bool vacant = !slot.client;
    if (vacant) slot.client = std::move(client);
    end_loan(slot);
    if (vacant) co_return;
  }
  co_await client->disconnect();
}

asio::awaitable<void> drop_borrowed(ClientSlot& slot, std::shared_ptr<ModbusClient> client) {
  co_await client->disconnect();
  auto guard = co_await slot.mutex.lock();
  end_loan(slot);
}

asio::awaitable<void> drop_dead_client(ClientSlot& slot) {
  std::shared_ptr<ModbusClient> dead;
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.client && slot.client->known_dead()) dead = std::exchange(slot.client, nullptr);
  }
}

asio::awaitable<bool> finish_with_client(MasterConnection& master, std::shared_ptr<ModbusClient> client) {
  if (master.stop_requested->load()) {
    co_await drop_borrowed(*master.client, std::move(client));
    co_return false;
  }
  co_await return_client(*master.client, std::move(client));
  co_return true;
}

asio::awaitable<void> disconnect_connection(MasterConnection& connection) {
  connection.stop_requested->store(true);
  connection.scan_stop_requested->store(true);
  connection.stop_signal->notify_all();
  connection.description->set(nullptr);
  if (auto client = co_await take_client(*connection.client)) co_await client->disconnect();
}

}  // namespace brimlet
