#include "engine/core/blocking.hpp"

namespace brimlet {

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(2);
  return pool;
}

}  // namespace brimlet
