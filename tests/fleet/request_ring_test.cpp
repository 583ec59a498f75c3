// A device's ring of its newest requests: every field of a record comes back as it went in (a write's
// values, the fault and its delay), across the wrap and as one unit's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/fleet/fault_rules.hpp"
#include "engine/fleet/request_history.hpp"

namespace brimlet {
namespace {

std::string text(const SlaveLogEntry& entry) {
  std::string out;
  append_json(out, entry);
  return out;
}

TEST(RequestRing, GivesTheNewestRecordsBackWholeAcrossTheWrap) {
  RequestRing ring;
  EXPECT_TRUE(ring.newest(kKeptRequests, std::nullopt).empty());

  std::vector<std::string> made;
  std::vector<std::uint8_t> units;
  for (std::uint16_t i = 0; i < 2 * kKeptRequests + 3; ++i) {
    SlaveLogEntry e;
    e.timestamp = 1'700'000'000'000 + i;
    e.function_code = i % 3 == 0 ? 16 : 3;
    e.address = static_cast<std::uint16_t>(3000 + i);
    e.quantity = static_cast<std::uint16_t>(1 + i % 4);
    e.unit = static_cast<std::uint8_t>(1 + i % 2);
    // Writes of changing sizes, so that a slot's buffer is sometimes kept and sometimes made again.
    if (e.function_code == 16) e.values.assign(e.quantity, static_cast<std::uint16_t>(i * 7));
    if (i % 5 == 0) e.outcome = RequestOutcome::dropped, e.fault = to_name(FaultKind::drop).data();
    if (i % 7 == 0) {
      e.outcome = RequestOutcome::exception;
      e.exception_code = 6;
      e.fault = to_name(FaultKind::exception).data();
    }
    if (i % 4 == 1) e.delay_us = 1500 + i, e.fault = to_name(FaultKind::delay).data();
    e.message = "made again from the rest";
    ring.add(e);
    e.message.clear();
    made.push_back(text(e));
    units.push_back(e.unit);
  }

  const auto all = ring.newest(100, std::nullopt);
  ASSERT_EQ(all.size(), kKeptRequests);
  for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(text(all[k]), made[made.size() - kKeptRequests + k]);

  // The newest three of unit 2, oldest first.
  std::vector<std::string> of_unit;
  for (std::size_t i = made.size(); i-- > 0 && of_unit.size() < 3;)
    if (units[i] == 2) of_unit.insert(of_unit.begin(), made[i]);
  const auto two = ring.newest(3, 2);
  ASSERT_EQ(two.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(text(two[k]), of_unit[k]);
}

}  // namespace
}  // namespace brimlet
