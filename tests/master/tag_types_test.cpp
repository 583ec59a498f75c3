// Data types and word orders end to end: what write_tag sends and read_tags reports, checked word by word
// against the libmodbus slave, and the writes a tag's type cannot hold.

#include <gtest/gtest.h>

#include "tests/master/master_support.hpp"

namespace {

using namespace brimlet::master_test;

json typed_tag(const std::string& type, int address, const std::string& order) {
  auto t = tag("t", address, type);
  t["endianness"] = order;
  return t;
}

std::vector<double> words_at(EngineHarness& engine, int address, int count) {
  json tags = json::array();
  for (int i = 0; i < count; ++i) tags.push_back(tag("w", address + i));
  return numbers(engine.call("read_tags", {{"tags", tags}}));
}

}  // namespace

TEST(TagTypes, WideValuesGoOutInTheTagsOwnWordOrderAndComeBackExactly) {
  LibmodbusPeer peer;
  EngineHarness engine;
  // The connection's order is "little"; every tag below says its own.
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port, "little")}}));
  struct Case {
    const char* type;
    const char* order;
    json written;        // as write_tag takes it
    json read;           // as read_tags reports it
    std::vector<double> words;
  };
  const Case cases[] = {
      // 0x0102030405060708 is above 2^53: it travels as digits.
      {"uint64", "big", "72623859790382856", {{"Uint64", "72623859790382856"}}, {0x0102, 0x0304, 0x0506, 0x0708}},
      {"uint64", "little", "72623859790382856", {{"Uint64", "72623859790382856"}}, {0x0304, 0x0102, 0x0708, 0x0506}},
      {"uint64", "swapped", "72623859790382856", {{"Uint64", "72623859790382856"}}, {0x0201, 0x0403, 0x0605, 0x0807}},
      {"uint64", "reversed", "72623859790382856", {{"Uint64", "72623859790382856"}}, {0x0807, 0x0605, 0x0403, 0x0201}},
      {"uint64", "big", 18446744073709551615u, {{"Uint64", "18446744073709551615"}}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {"int64", "reversed", -2, {{"Int64", -2}}, {0xFEFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {"uint32", "swapped", 4294967294u, {{"Float64", 4294967294.0}}, {0xFFFF, 0xFEFF}},
      {"float32", "reversed", 1.0, {{"Float64", 1.0}}, {0x0000, 0x803F}},
      {"float32", "big", 1.0, {{"Float64", 1.0}}, {0x3F80, 0x0000}},
      {"float32", "little", 1.0, {{"Float64", 1.0}}, {0x0000, 0x3F80}},
      {"float32", "swapped", 1.0, {{"Float64", 1.0}}, {0x803F, 0x0000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.order);
    expect_ok(engine.call("write_tag", {{"tag", typed_tag(c.type, 100, c.order)}, {"value", c.written}}));
    EXPECT_EQ(words_at(engine, 100, static_cast<int>(c.words.size())), c.words);
    auto reply = engine.call("read_tags", {{"tags", {typed_tag(c.type, 100, c.order)}}});
    expect_ok(reply);
    EXPECT_EQ(reply.value[0], c.read);
  }
  // A tag without its own order takes the connection's.
  expect_ok(engine.call("write_tag", {{"tag", tag("t", 100, "uint32")}, {"value", 0x12345678}}));
  EXPECT_EQ(words_at(engine, 100, 2), (std::vector<double>{0x5678, 0x1234}));
}

TEST(TagTypes, AValueTheTypeCannotHoldIsRefusedAndNothingIsSent) {
  LibmodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));
  struct Case {
    const char* type;
    json value;
    const char* error;
  };
  const Case cases[] = {
      {"uint16", 70000, "70000 is out of range for uint16 (0 to 65535)"},
      {"uint16", -1, "-1 is out of range for uint16 (0 to 65535)"},
      {"int16", 1.5, "1.5 is not a whole number, which int16 needs"},
      {"int32", 3000000000u, "3000000000 is out of range for int32 (-2147483648 to 2147483647)"},
      {"uint32", -0.5, "-0.5 is not a whole number, which uint32 needs"},
      {"uint64", "-1", "-1 is out of range for uint64 (0 to 18446744073709551615)"},
      {"float32", 1e39, "1e+39 is out of range for float32 (-3.4028235e+38 to 3.4028235e+38)"},
  };
  for (const auto& c : cases) {
    auto reply = engine.call("write_tag", {{"tag", tag("t", 20, c.type)}, {"value", c.value}});
    EXPECT_EQ(reply.status, Reply::Status::failed) << c.type << " " << c.value;
    EXPECT_EQ(reply.error, c.error);
  }
  // Not a number at all is an invocation error.
  EXPECT_EQ(engine.call("write_tag", {{"tag", tag("t", 20)}, {"value", "twelve"}}).status,
            Reply::Status::bad_invocation);
  EXPECT_TRUE(engine.events("traffic-log").empty());
  EXPECT_EQ(words_at(engine, 20, 4), (std::vector<double>{1020, 1021, 1022, 1023}));
}

// A poll names its tags as blocks: each block reads exactly what its tags, listed one by one, read.
TEST(TagTypes, BlocksReadWhatTheirTagsReadAndBadBlocksAreRefused) {
  LibmodbusPeer peer;
  EngineHarness engine;
  expect_ok(engine.call("connect", {{"config", tcp_config(peer.port)}}));
  const json blocks = json::parse(R"([
      {"address": 10, "count": 3, "type": "uint16", "scale": 0.5},
      {"address": 30, "count": 2, "type": "uint32", "register_area": "input", "endianness": "little"},
      {"address": 5, "count": 1}])");
  json tags = json::array();
  for (int a : {10, 11, 12}) tags.push_back(tag("t", a, "uint16", "holding", 0.5));
  for (int a : {30, 32}) {
    auto t = tag("t", a, "uint32", "input");
    t["endianness"] = "little";
    tags.push_back(t);
  }
  tags.push_back(tag("t", 5));
  auto by_tags = engine.call("read_tags", {{"tags", tags}, {"detail", true}});
  auto by_blocks = engine.call("read_blocks", {{"blocks", blocks}, {"detail", true}});
  expect_ok(by_blocks);
  EXPECT_EQ(by_blocks.value, by_tags.value);
  auto values = numbers(engine.call("read_blocks", {{"blocks", blocks}}));
  EXPECT_EQ(values, numbers(engine.call("read_tags", {{"tags", tags}})));
  EXPECT_EQ((std::vector<double>{values[0], values[1], values[2], values[5]}),
            (std::vector<double>{505, 505.5, 506, 1005}));

  struct Refused {
    json blocks;
    const char* error;
  } refused[] = {
      {json::parse(R"([{"address": 1, "count": 0}])"),
       "invalid argument `blocks`: element 0: a block holds at least one value"},
      {json::parse(R"([{"address": 65534, "count": 2, "type": "uint32"}])"),
       "invalid argument `blocks`: element 0: a block of 2 from address 65534 runs past address 65535"},
      {json::parse(R"([{"address": 0, "count": 65536}, {"address": 0, "count": 65536}, {"address": 0, "count": 65536},
                      {"address": 0, "count": 65536}, {"address": 0, "count": 1}])"),
       "The blocks hold 262145 values; one read takes at most 262144"},
  };
  for (const auto& r : refused) {
    auto reply = engine.call("read_blocks", {{"blocks", r.blocks}});
    EXPECT_NE(reply.status, Reply::Status::ok);
    EXPECT_EQ(reply.error, r.error);
  }
}
