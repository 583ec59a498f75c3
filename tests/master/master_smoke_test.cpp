#include <gtest/gtest.h>

#include "tests/support/engine_harness.hpp"

using brimlet::Reply;
using nlohmann::json;

TEST(MasterSmoke, ReadsItsOwnSlave) {
  brimlet::testing::EngineHarness engine;
  auto started = engine.call("slave_start", {{"config", {{"bind_addr", "127.0.0.1"}, {"port", 0}, {"register_count", 10}}}});
  ASSERT_EQ(started.status, Reply::Status::ok) << started.error;
}
