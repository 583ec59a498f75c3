#pragma once

// The client slot discipline of read_tags, write_tag and scan_bus: borrow the client (it leaves the
// slot), do all Modbus I/O on it outside the slot's lock, then give it back, or drop it when a
// disconnect was requested meanwhile. A command that finds the client lent out may wait for it; one
// command at most waits, so a poll timer that does not wait for its previous poll cannot pile up calls.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "engine/app_state.hpp"

namespace brimlet {

// The text of a command that found the client lent out and another command already waiting for it.
inline constexpr const char* kBusy = "Busy: a request is still running";

struct Borrowed {
  std::shared_ptr<ModbusClient> client;  // null when none could be had
  bool busy = false;                     // none because the client is out and another command waits
};

// Takes the installed client out of the slot for one command. When it is lent out, waits for it to
// come back if `wait` and no other command waits already; otherwise gets none (busy).
boost::asio::awaitable<Borrowed> borrow_client(ClientSlot& slot, bool wait);

// Takes the installed client out of the slot for good (disconnect); null when there was none.
boost::asio::awaitable<std::shared_ptr<ModbusClient>> take_client(ClientSlot& slot);

// Installs `client`, dropping whatever the slot held.
boost::asio::awaitable<void> install_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client);

// Gives a borrowed client back, unless a connecting command installed a newer one meanwhile: the newer
// connection stays and the borrowed one is closed.
boost::asio::awaitable<void> return_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client);

// Closes a borrowed client and lets it go: the slot stays as it is.
boost::asio::awaitable<void> drop_borrowed(ClientSlot& slot, std::shared_ptr<ModbusClient> client);

// After a connecting command failed: a connection known to be dead is dropped rather than kept for
// polls to fail on, so that they answer "Not connected".
boost::asio::awaitable<void> drop_dead_client(ClientSlot& slot);

// After the I/O of a borrowing command: false when a stop was requested, in which case the client has
// been disconnected and dropped; true when it went back into the slot.
boost::asio::awaitable<bool> finish_with_client(MasterConnection& master, std::shared_ptr<ModbusClient> client);

// What disconnect does to one connection: raises its stop flags (a command holding its client drops it
// when done, a scan or a connect under way ends), forgets how it was set up and closes its client.
boost::asio::awaitable<void> disconnect_connection(MasterConnection& connection);

}  // namespace brimlet
