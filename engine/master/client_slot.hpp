#pragma once

// The client slot discipline of read_tags, write_tag and scan_bus: take the client out of the slot,
// do all Modbus I/O on it outside the slot's lock, then put it back, or drop it when a disconnect was
// requested meanwhile.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "engine/app_state.hpp"

namespace brimlet {

// The installed client, leaving the slot empty; null when there was none.
boost::asio::awaitable<std::shared_ptr<ModbusClient>> take_client(ClientSlot& slot);

// Installs `client`, dropping whatever the slot held.
boost::asio::awaitable<void> install_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client);

// Puts a taken client back, unless a connecting command installed a newer one meanwhile: the newer
// connection stays and the taken one is closed.
boost::asio::awaitable<void> return_client(ClientSlot& slot, std::shared_ptr<ModbusClient> client);

// After a connecting command failed: a connection known to be dead is dropped rather than kept for
// polls to fail on, so that they answer "Not connected".
boost::asio::awaitable<void> drop_dead_client(ClientSlot& slot);

// After the I/O of a take-out command: false when a stop was requested, in which case the client has
// been disconnected and dropped; true when it went back into the slot.
boost::asio::awaitable<bool> finish_with_client(MasterState& master, std::shared_ptr<ModbusClient> client);

}  // namespace brimlet
