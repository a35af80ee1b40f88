#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace strev {
namespace context_test {

const ContextKey<std::string> kNameKey("name");
const ContextKey<int> kLevelKey("level");

TEST(ContextTest, CancelReachesChildrenWithTheCause) {
  Context root = Context::Background().WithCancel();
  Context child = root.WithCancel();
  Context grandchild = child.WithTimeout(std::chrono::hours(1));
  EXPECT_FALSE(grandchild.Done());
  Error why = Error::New("interrupted by user; remote effects may require reconciliation");
  root.Cancel(why);
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err()->Is(ErrCanceled));
  EXPECT_TRUE(grandchild.Cause()->Is(why));
  EXPECT_TRUE(grandchild.StopToken().stop_requested());
}

TEST(ContextTest, CancellingAChildLeavesTheParent) {
  Context parent = Context::Background().WithCancel();
  Context child = parent.WithCancel();
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  Context late = child.WithCancel();  // derived from an ended scope: ends at once
  EXPECT_TRUE(late.Done());
}

TEST(ContextTest, FirstCancellationWins) {
  Context ctx = Context::Background().WithCancel();
  Error first = Error::New("first");
  ctx.Cancel(first);
  ctx.Cancel(Error::New("second"));
  EXPECT_TRUE(ctx.Cause()->Is(first));
}

TEST(ContextTest, DeadlineEndsTheScopeAndWakesSleepers) {
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  auto slept = ctx.Sleep(std::chrono::seconds(30));
  ASSERT_FALSE(slept);
  EXPECT_TRUE(slept.error().Is(ErrDeadlineExceeded));
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded));
}

TEST(ContextTest, ChildKeepsTheEarlierDeadline) {
  Context parent = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  Context child = parent.WithTimeout(std::chrono::hours(1));
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_FALSE(child.Sleep(std::chrono::seconds(30)));
  EXPECT_TRUE(child.Err()->Is(ErrDeadlineExceeded));
}

TEST(ContextTest, DetachedSurvivesTheParentAndKeepsValues) {
  Context parent = Context::Background().WithValue(kNameKey, std::make_shared<const std::string>("cli")).WithCancel();
  Context detached = parent.Detached(std::chrono::seconds(5));
  parent.Cancel();
  EXPECT_FALSE(detached.Done());
  ASSERT_NE(detached.Value(kNameKey), nullptr);
  EXPECT_EQ(*detached.Value(kNameKey), "cli");
  ASSERT_TRUE(detached.Deadline().has_value());
}

TEST(ContextTest, ValuesShadowAndStayTyped) {
  Context a = Context::Background().WithValue(kLevelKey, std::make_shared<const int>(1));
  Context b = a.WithValue(kLevelKey, std::make_shared<const int>(2));
  EXPECT_EQ(*a.Value(kLevelKey), 1);
  EXPECT_EQ(*b.Value(kLevelKey), 2);
  EXPECT_EQ(b.Value(kNameKey), nullptr);
}

// Scopes with deadlines that end before their deadline, while the timer thread waits for the
// earliest of them: the waits must not read a timer entry that the ending scope has freed.
// The fault shows under AddressSanitizer (scripts/sanitize.sh).
TEST(ContextTest, DeadlinesDroppedWhileTheTimerWaits) {
  for (int i = 0; i < 200; ++i) {
    { Context far = Context::Background().WithTimeout(std::chrono::hours(1)); }
    Context soon = Context::Background().WithTimeout(std::chrono::microseconds(50));
    EXPECT_FALSE(soon.Sleep(std::chrono::seconds(30)));
  }
}

TEST(ContextTest, SleepCompletesWhenNotCancelled) {
  EXPECT_TRUE(Context::Background().Sleep(std::chrono::milliseconds(1)));
}

TEST(ContextTest, CancelFromAnotherThreadWakesASleeper) {
  Context ctx = Context::Background().WithCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctx.Cancel();
  });
  auto slept = ctx.Sleep(std::chrono::seconds(30));
  ASSERT_FALSE(slept);
  EXPECT_TRUE(slept.error().Is(ErrCanceled));
}

TEST(ContextTest, BackgroundCannotBeCancelled) {
  Context::Background().Cancel();
  EXPECT_FALSE(Context::Background().Done());
}

}  // namespace context_test
}  // namespace strev
