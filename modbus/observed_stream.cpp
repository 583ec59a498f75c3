#include "modbus/observed_stream.hpp"

namespace brimlet::modbus {

std::unique_ptr<ByteStream> observe_stream(std::unique_ptr<ByteStream> inner, StreamObserver observer) {
  if (observer) inner->observe(std::move(observer));
  return inner;
}

}  // namespace brimlet::modbus
