#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "plenk/file_entry.h"
#include "plenk/internal/ticker.h"
#include "plenk/progress.h"

namespace strev::plenk {
namespace progress_test {

using Report = std::tuple<int64_t, int64_t, double>;

TEST(CallbackDisplayerTest, ReportsStartUpdatesAndFinish) {
  std::vector<Report> got;
  callbackDisplayer d([&](int64_t done, int64_t total, double rate) { got.emplace_back(done, total, rate); });
  d.ShowFiles({}, 4);
  d.ShowProgress(10);
  d.UpdateProgress(4, 3145728);
  d.FinishProgress();
  EXPECT_EQ(got, (std::vector<Report>{{0, 10, 0}, {4, 10, 3.0}, {10, 10, 0}}));
}

TEST(CallbackDisplayerTest, WithoutACallbackNothingHappens) {
  callbackDisplayer d(nullptr);
  d.ShowProgress(3);
  d.UpdateProgress(1, 1);
  d.FinishProgress();
}

TEST(TickerTest, TicksUntilTheFunctionSaysStop) {
  std::atomic<int> ticks{0};
  const auto start = std::chrono::steady_clock::now();
  {
    Ticker t(std::chrono::milliseconds(20), [&] { return ++ticks < 3; });
    while (ticks < 3) std::this_thread::yield();
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(TickerTest, StopEndsItBeforeTheFirstTick) {
  std::atomic<int> ticks{0};
  Ticker t(std::chrono::hours(1), [&] { return ++ticks > 0; });
  t.Stop();
  EXPECT_EQ(ticks, 0);
}

}  // namespace progress_test
}  // namespace strev::plenk
