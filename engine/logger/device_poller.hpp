#pragma once

// Polls one device on its own schedule and hands each poll's row to a sink: the values of every tag
// (null where a read failed) and the reasons beside them in one error text. A device that does not
// answer gives error rows and is reached again on the next poll; polls run at a fixed rate, and a poll
// that overran its slot is not made up for.
//
// Thread safety: the coroutine runs on the executor it is spawned on; `stop` may be set from anywhere.

#include <atomic>
#include <cstdint>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "engine/logger/log_format.hpp"
#include "engine/logger/poll_target.hpp"
#include "engine/master/modbus_client.hpp"

namespace brimlet {

// A poll's row, or nothing more to do: the sink returns false to end the polling (its output is gone).
using RowSink = std::function<bool(const LogRow& row)>;
// One read of the target's tags, or why there was none ("Not connected").
using TagRead = std::function<boost::asio::awaitable<Result<TagReads>>()>;

// The schedule and the rows of a poll, with the reads left to `read`: the tags, columns and interval
// come from `target`. Ends as poll_device does.
boost::asio::awaitable<bool> poll_rows(const PollTarget& target, std::uint64_t count, TagRead read, RowSink sink,
                                       const std::atomic<bool>& stop);

// Polls the device `target` names over a connection of its own. Ends after `count` polls (0: never),
// when the sink says so, or at the first poll after `stop` was set; to end at once, stop the executor
// (a row is handed over whole or not at all). Returns whether every poll read every tag.
boost::asio::awaitable<bool> poll_device(const PollTarget& target, std::uint64_t count, RowSink sink,
                                         const std::atomic<bool>& stop);

}  // namespace brimlet
