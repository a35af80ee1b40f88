// The memory ring and live subscribers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "logging/logger.h"
#include "logging/test_support.h"

namespace strev::logging {
namespace ring_test {

using testing::CaptureOutput;

std::shared_ptr<Logger> MemoryLogger(std::string_view level = "info") {
  auto logger = New(level, false, 20, 3, {});
  EXPECT_TRUE(logger.has_value());
  (*logger)->SetConsoleOutput(std::make_shared<CaptureOutput>(), std::make_shared<CaptureOutput>());
  return *logger;
}

TEST(Ring, HoldsTheLastThousandInOrder) {
  auto logger = MemoryLogger();
  EXPECT_TRUE(logger->Recent(0).empty());
  for (int i = 1; i <= 1500; ++i) logger->Infof("m{}", i);
  const auto all = logger->Recent(0);
  ASSERT_EQ(all.size(), kRingCapacity);
  EXPECT_EQ(all.front().ID, 501u);
  EXPECT_EQ(all.front().Message, "m501");
  EXPECT_EQ(all.back().ID, 1500u);
  for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].ID, all[i - 1].ID + 1);
  EXPECT_EQ(logger->Recent(-3).size(), kRingCapacity);
  EXPECT_EQ(logger->Recent(5000).size(), kRingCapacity);
  const auto last = logger->Recent(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].Message, "m1498");
  EXPECT_EQ(last[2].Message, "m1500");
  EXPECT_FALSE(last[2].Time.IsZero());
}

TEST(Subscribers, NeverReadQueueKeepsTheFirstEntriesAndDropsTheRest) {
  auto logger = MemoryLogger();
  auto stalled = logger->Subscribe(0);
  auto small = logger->Subscribe(5);
  EXPECT_EQ(stalled.Queue->capacity(), 200u);
  for (int i = 1; i <= 1000; ++i) logger->Infof("m{}", i);
  EXPECT_EQ(stalled.Queue->size(), 200u);
  EXPECT_EQ(small.Queue->size(), 5u);
  EXPECT_EQ(logger->Recent(1)[0].ID, 1000u);  // logging went on
  for (uint64_t want = 1; want <= 200; ++want) ASSERT_EQ(stalled.Queue->TryPop()->ID, want);
  EXPECT_FALSE(stalled.Queue->TryPop().has_value());
  // Room again: the next entry arrives, the lost ones do not.
  logger->Infof("after");
  EXPECT_EQ(stalled.Queue->TryPop()->Message, "after");
}

TEST(Subscribers, OnlyEntriesRecordedAfterSubscribing) {
  auto logger = MemoryLogger();
  logger->Infof("before");
  auto sub = logger->Subscribe(10);
  logger->Debugf("not admitted");
  logger->Infof("after");
  ASSERT_EQ(sub.Queue->size(), 1u);
  EXPECT_EQ(sub.Queue->TryPop()->Message, "after");
}

// A queue nobody ever drains, from several threads at once: every call returns and the
// ring keeps everything the file level admits.
TEST(Subscribers, AStalledSubscriberNeverBlocksLogging) {
  auto logger = MemoryLogger();
  auto stalled = logger->Subscribe(1);
  constexpr int kThreads = 6;
  constexpr int kPerThread = 2000;
  std::atomic<int> done{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) logger->Infof("message {}", i);
        done.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(done.load(), kThreads);
  EXPECT_EQ(stalled.Queue->size(), 1u);
  EXPECT_EQ(logger->Recent(1)[0].ID, static_cast<uint64_t>(kThreads * kPerThread));
}

TEST(Subscribers, UnsubscribeClosesTheQueue) {
  auto logger = MemoryLogger();
  auto sub = logger->Subscribe(0);
  logger->Infof("one");
  logger->Unsubscribe(sub.ID);
  logger->Unsubscribe(sub.ID);   // unknown now: nothing happens
  logger->Unsubscribe(12345);
  logger->Infof("two");
  EXPECT_TRUE(sub.Queue->closed());
  const Context ctx = Context::Background();
  auto first = sub.Queue->Pop(ctx);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->Message, "one");
  auto end = sub.Queue->Pop(ctx);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

TEST(Subscribers, PopWaitsForAnEntryOrTheContext) {
  auto logger = MemoryLogger();
  auto sub = logger->Subscribe(0);
  std::jthread writer([&] { logger->Warnf("from another thread"); });
  auto got = sub.Queue->Pop(Context::Background());
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->Level, "warn");

  const Context ctx = Context::Background().WithCancel();
  std::jthread canceller([&] { ctx.Cancel(); });
  auto cancelled = sub.Queue->Pop(ctx);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(ErrCanceled));
}

TEST(Subscribers, QueuesCloseWhenTheLoggerGoesAway) {
  std::shared_ptr<EntryQueue> queue;
  {
    auto logger = MemoryLogger();
    queue = logger->Subscribe(0).Queue;
  }
  EXPECT_TRUE(queue->closed());
}

}  // namespace ring_test
}  // namespace strev::logging
