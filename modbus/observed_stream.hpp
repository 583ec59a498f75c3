#pragma once

// Traffic recording on a stream: see ByteStream::observe.

#include <memory>

#include "modbus/transport.hpp"

namespace brimlet::modbus {

// `inner`, showing what it carries to `observer` from now on (nothing changes when it is empty).
std::unique_ptr<ByteStream> observe_stream(std::unique_ptr<ByteStream> inner, StreamObserver observer);

}  // namespace brimlet::modbus
