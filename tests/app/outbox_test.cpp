// The outbox of one WebSocket connection: frames in queued order, events batched, the oldest events
// dropped and reported, replies never dropped but refused past their bound.

#include "app/server/outbox.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brimlet {
namespace {

using Json = nlohmann::json;

EventBus::Frame events(std::initializer_list<int> numbers) {
  EventBatch batch;
  for (int n : numbers) batch.add_serialized("tick", std::to_string(n));
  return std::make_shared<const EventBatch>(std::move(batch));
}

Json tick(int n) { return {{"event", "tick"}, {"payload", n}}; }
Json dropped(int n) { return {{"event", "events-dropped"}, {"payload", {{"count", n}}}}; }
Json batch(std::vector<Json> events) { return {{"events", std::move(events)}}; }

// Every frame the outbox gives until it is empty, parsed.
std::vector<Json> drain(Outbox& box) {
  std::vector<Json> frames;
  std::string frame;
  while (box.next_frame(frame)) frames.push_back(Json::parse(frame));
  return frames;
}

TEST(OutboxTest, FramesKeepTheQueuedOrderAndGatherEvents) {
  Outbox box({});
  EXPECT_EQ(drain(box), std::vector<Json>{});  // takes the writer's role over, and gives it up

  EXPECT_EQ(box.push_events(events({1})), Outbox::Pushed::wake);
  EXPECT_EQ(box.push_events(events({2, 3})), Outbox::Pushed::queued);
  EXPECT_EQ(box.push_reply(R"({"id":1,"ok":null})"), Outbox::Pushed::queued);
  EXPECT_EQ(box.push_events(events({4})), Outbox::Pushed::queued);
  EXPECT_EQ(box.push_reply(R"({"id":2,"ok":null})"), Outbox::Pushed::queued);
  EXPECT_EQ(drain(box), (std::vector<Json>{
                            batch({tick(1), tick(2), tick(3)}),
                            {{"id", 1}, {"ok", nullptr}},
                            tick(4),  // a lone event goes as itself
                            {{"id", 2}, {"ok", nullptr}},
                        }));
  EXPECT_EQ(box.push_reply(R"({"id":3,"ok":null})"), Outbox::Pushed::wake);
}

TEST(OutboxTest, DropsTheOldestEventsAndSaysHowMany) {
  OutboxLimits limits;
  limits.events = 4;
  Outbox box(limits);
  for (int i = 1; i <= 7; ++i) box.push_events(events({i}));
  box.push_reply(R"({"id":1,"ok":null})");
  box.push_events(events({8, 9}));
  EXPECT_EQ(box.dropped(), 5u);
  // Dropped: 1 to 5 (the reply stays, and keeps its place after 6 and 7).
  EXPECT_EQ(drain(box), (std::vector<Json>{
                            batch({dropped(5), tick(6), tick(7)}),
                            {{"id", 1}, {"ok", nullptr}},
                            batch({tick(8), tick(9)}),
                        }));

  // A report with nothing left to go with it goes alone.
  box.push_events(events({10, 11, 12, 13, 14, 15}));  // over the bound by itself: kept, as the newest
  box.push_events(events({16}));
  EXPECT_EQ(drain(box), (std::vector<Json>{batch({dropped(6), tick(16)})}));
}

TEST(OutboxTest, SplitsEventsIntoFramesOfBoundedSize) {
  OutboxLimits limits;
  limits.frame_bytes = 100;
  Outbox box(limits);
  for (int i = 0; i < 10; ++i) box.push_events(events({i}));  // about 32 bytes each
  auto frames = drain(box);
  ASSERT_GT(frames.size(), 2u);
  int next = 0;
  for (const auto& f : frames)
    for (const auto& e : f.contains("events") ? f["events"] : Json::array({f})) EXPECT_EQ(e, tick(next++));
  EXPECT_EQ(next, 10);
}

TEST(OutboxTest, RefusesRepliesPastTheBoundAndNothingAfterClose) {
  OutboxLimits limits;
  limits.replies = 2;
  limits.reply_bytes = 10;
  Outbox box(limits);
  const std::string large(100, ' ');
  EXPECT_EQ(box.push_reply(large), Outbox::Pushed::queued);  // alone: goes, however large
  EXPECT_EQ(box.push_reply("{}"), Outbox::Pushed::overflow);

  Outbox counted({.replies = 2});
  counted.push_reply("{}");
  counted.push_reply("{}");
  EXPECT_EQ(counted.push_reply("{}"), Outbox::Pushed::overflow);
  counted.close();
  EXPECT_EQ(counted.push_reply("{}"), Outbox::Pushed::closed);
  EXPECT_EQ(counted.push_events(events({1})), Outbox::Pushed::closed);
  EXPECT_EQ(drain(counted), std::vector<Json>{});
}

}  // namespace
}  // namespace brimlet
