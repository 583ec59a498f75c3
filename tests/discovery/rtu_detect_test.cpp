// RTU auto-detection against a device on a pseudo-terminal that checks the line settings the engine
// set on the terminal end before it answers.

#include <gtest/gtest.h>
#include <termios.h>

#include "tests/discovery/fake_rtu_device.hpp"
#include "tests/support/engine_harness.hpp"

namespace {

using brimlet::Reply;
using brimlet::testing::Bytes;
using brimlet::testing::EngineHarness;
using brimlet::testing::FakeRtuDevice;
using brimlet::testing::SeenRequest;
using nlohmann::json;
using namespace std::chrono_literals;

// "baud/parity/stop bits" of the terminal when a request arrived. Linux ptys force 8 data bits and
// clear PARENB whatever the opener asks, so parity is read from what the opener sets beside it:
// parity checking drops IGNPAR from the input flags, and PARODD survives in the control flags.
std::string line_of(const SeenRequest& r) {
  static const std::pair<speed_t, int> rates[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                                                  {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
  int baud = 0;
  for (auto [code, rate] : rates)
    if (cfgetospeed(&r.line) == code) baud = rate;
  const char* parity = (r.line.c_iflag & IGNPAR) ? "none" : (r.line.c_cflag & PARODD) ? "odd" : "even";
  return std::to_string(baud) + "/" + parity + "/" + ((r.line.c_cflag & CSTOPB) ? "2" : "1");
}

std::vector<std::string> lines_seen(const FakeRtuDevice& device) {
  std::vector<std::string> out;
  for (const auto& r : device.seen()) out.push_back(line_of(r));
  return out;
}

// Every combination in the order the engine tries them.
std::vector<std::string> all_combinations() {
  std::vector<std::string> out;
  for (const char* baud : {"9600", "19200", "38400", "115200", "4800", "2400", "1200", "57600"})
    for (const char* parity : {"none", "even", "odd"})
      for (const char* stop : {"1", "2"}) out.push_back(std::string(baud) + "/" + parity + "/" + stop);
  return out;
}

json detect_args(const std::string& port, int unit = 1) { return {{"portName", port}, {"unitId", unit}}; }

}  // namespace

TEST(RtuDetect, FindsADeviceAt19200EvenOneStopBitOnTheNinthCombination) {
  FakeRtuDevice device(
      [](const SeenRequest& r) -> std::optional<Bytes> {
        if (line_of(r) != "19200/even/1" || r.unit() != 1) return std::nullopt;
        return FakeRtuDevice::registers(1, 3, {42});
      },
      false);
  EngineHarness engine;
  auto reply = engine.call("auto_detect_rtu", detect_args(device.path()));
  ASSERT_EQ(reply.status, Reply::Status::ok) << reply.error;
  EXPECT_EQ(reply.value.dump(), R"({"baud_rate":19200,"data_bits":8,"parity":"even","stop_bits":1})");
  auto expected = all_combinations();
  expected.resize(9);
  EXPECT_EQ(lines_seen(device), expected);
  for (const auto& r : device.seen()) EXPECT_EQ(Bytes(r.frame.begin(), r.frame.begin() + 6), (Bytes{1, 3, 0, 0, 0, 1}));
}

TEST(RtuDetect, ADeviceThatOnlyRefusesIsNeverFoundAfterAllFortyEightCombinations) {
  FakeRtuDevice device([](const SeenRequest& r) { return FakeRtuDevice::exception(r.unit(), 3, 2); }, false);
  EngineHarness engine;
  auto reply = engine.call("auto_detect_rtu", detect_args(device.path(), 9));
  ASSERT_EQ(reply.status, Reply::Status::ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(lines_seen(device), all_combinations());
}

TEST(RtuDetect, AMissingPortGivesNullWithoutWaiting) {
  EngineHarness engine;
  auto started = std::chrono::steady_clock::now();
  auto reply = engine.call("auto_detect_rtu", detect_args("/dev/brimlet-no-such-port"));
  ASSERT_EQ(reply.status, Reply::Status::ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // no 600 ms waits, no pauses
  EXPECT_EQ(engine.call("auto_detect_rtu", detect_args("/dev/null", 256)).status, Reply::Status::bad_invocation);
}
