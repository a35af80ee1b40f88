#include "preparedrelease/source_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "preparedrelease/inspection.h"

namespace source_gate_test {

using namespace strev;
using namespace strev::preparedrelease;
using namespace std::chrono_literals;

// Waits (bounded) until `pred` holds; the gate offers no other signal of a queued waiter.
template <class F>
bool Eventually(F pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(SourceGatesTest, SameKeyRunsInArrivalOrder) {
  SourceGates gates;
  Context ctx = Context::Background();
  std::string key = CanonicalSourceKey("/Media/Film");
  auto holder = gates.acquire(ctx, CanonicalSourceKey("/media/FILM/"));
  ASSERT_TRUE(holder);

  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Eventually([&] { return gates.waiting(key) == size_t(i + 1); }));
    threads.emplace_back([&, i] {
      auto g = gates.acquire(ctx, key);
      ASSERT_TRUE(g);
      std::lock_guard lock(mu);
      order.push_back(i);
    });
  }
  ASSERT_TRUE(Eventually([&] { return gates.waiting(key) == 4; }));
  // Another source never waits for this one.
  auto other = gates.acquire(ctx, CanonicalSourceKey("/media/other"));
  ASSERT_TRUE(other);
  (*holder)();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gates.waiting(key), 0u);
}

TEST(SourceGatesTest, CanceledWaiterLeavesTheQueue) {
  SourceGates gates;
  Context ctx = Context::Background();
  auto holder = gates.acquire(ctx, "k");
  ASSERT_TRUE(holder);
  Context waiter_ctx = ctx.WithCancel();
  std::optional<Error> failure;
  std::thread waiter([&] {
    auto g = gates.acquire(waiter_ctx, "k");
    if (!g) failure = g.error();
  });
  ASSERT_TRUE(Eventually([&] { return gates.waiting("k") == 2; }));
  waiter_ctx.Cancel();
  waiter.join();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->Is(ErrCanceled));
  EXPECT_TRUE(failure->message().starts_with("prepared release: wait for source gate: ")) << failure->message();
  EXPECT_EQ(gates.waiting("k"), 1u);

  // The holder is undisturbed, and the next caller gets the gate once it is given back.
  (*holder)();
  (*holder)();
  auto next = gates.acquire(ctx, "k");
  EXPECT_TRUE(next);
}

TEST(SourceGatesTest, EndedWaiterLeavesAtOnceAndTheNextOneGetsTheGate) {
  SourceGates gates;
  Context ctx = Context::Background();
  auto holder = gates.acquire(ctx, "k");
  ASSERT_TRUE(holder);
  Context ended = ctx.WithCancel();
  ended.Cancel();
  // Already ended when it arrives: it leaves without waiting.
  auto late = gates.acquire(ended, "k");
  ASSERT_FALSE(late);
  EXPECT_EQ(gates.waiting("k"), 1u);
  std::atomic<bool> got{false};
  std::thread next([&] {
    auto g = gates.acquire(ctx, "k");
    got = bool(g);
  });
  ASSERT_TRUE(Eventually([&] { return gates.waiting("k") == 2; }));
  (*holder)();
  next.join();
  EXPECT_TRUE(got);
}

}  // namespace source_gate_test
