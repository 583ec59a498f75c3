#pragma once

// A ByteStream that shows every byte it carries to an observer: the bytes of each read as it
// completes, the bytes of each write before they go (a write that fails has been shown all the same). Lets traffic be recorded without the protocol
// loops knowing.
//
// Thread safety: as ByteStream; the observer is called on the thread that runs the loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "modbus/transport.hpp"

namespace brimlet::modbus {

enum class StreamFlow : std::uint8_t { received, sent };
using StreamObserver = std::function<void(StreamFlow, std::span<const std::uint8_t>)>;

// `inner` itself when `observer` is empty.
std::unique_ptr<ByteStream> observe_stream(std::unique_ptr<ByteStream> inner, StreamObserver observer);

}  // namespace brimlet::modbus
