#include "metadata/metautil/enrich.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace strev::metautil {
namespace enrich_test {

std::vector<api::ExternalIdentityCandidate> Candidates(int n) {
  std::vector<api::ExternalIdentityCandidate> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)].ID = i + 1;
  return out;
}

// Counts the details calls in flight. The first `gate` calls wait (bounded by a timeout, so a
// pool that runs fewer fetches at once fails the test instead of hanging it) until that many
// are in flight together: proof that they really run in parallel.
class Instrument {
 public:
  explicit Instrument(int gate) : gate_(gate) {}

  Result<void> operator()(const Context&, api::ExternalIdentityCandidate& c) {
    std::unique_lock lock(mu_);
    ++calls_;
    const int now = ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, now);
    fetched_.push_back(c.ID);
    if (now >= gate_) gate_open_ = true;
    cv_.notify_all();
    if (calls_ <= gate_) {
      reached_ = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return gate_open_; }) && reached_;
    }
    --in_flight_;
    return Ok();
  }

  int calls() const { return calls_; }
  int max_in_flight() const { return max_in_flight_; }
  bool reached() const { return reached_; }
  std::vector<int64_t> fetched() const { return fetched_; }

 private:
  const int gate_;
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  bool gate_open_ = false;
  bool reached_ = true;
  std::vector<int64_t> fetched_;
};

TEST(EnrichCandidatesTest, EmptyListStartsNothing) {
  std::vector<api::ExternalIdentityCandidate> none;
  int calls = 0;
  auto result = EnrichCandidates(Context::Background(), none, [&](const Context&, api::ExternalIdentityCandidate&) {
    ++calls;
    return Ok();
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(calls, 0);
}

TEST(EnrichCandidatesTest, FourAtOnceOverTheFirstTwenty) {
  auto candidates = Candidates(25);
  Instrument instrument(4);
  auto result = EnrichCandidates(Context::Background(), candidates,
                                 [&](const Context& ctx, api::ExternalIdentityCandidate& c) { return instrument(ctx, c); });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(instrument.reached()) << "four fetches never ran at the same time";
  EXPECT_EQ(instrument.max_in_flight(), 4);
  EXPECT_EQ(instrument.calls(), 20);
  std::vector<int64_t> fetched = instrument.fetched();
  std::sort(fetched.begin(), fetched.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(fetched[static_cast<size_t>(i)], i + 1);
  for (size_t i = 0; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].DetailsStatus.str(), i < 20 ? "complete" : "partial") << i;
  }
}

TEST(EnrichCandidatesTest, FewerCandidatesThanWorkers) {
  auto candidates = Candidates(2);
  Instrument instrument(2);
  ASSERT_TRUE(EnrichCandidates(Context::Background(), candidates,
                               [&](const Context& ctx, api::ExternalIdentityCandidate& c) { return instrument(ctx, c); }));
  EXPECT_TRUE(instrument.reached());
  EXPECT_EQ(instrument.calls(), 2);
}

TEST(EnrichCandidatesTest, FailedOrThrowingFetchOnlyDowngradesItsCandidate) {
  auto candidates = Candidates(6);
  auto result = EnrichCandidates(Context::Background(), candidates,
                                 [](const Context&, api::ExternalIdentityCandidate& c) -> Result<void> {
                                   if (c.ID == 3) return Error::New("provider unavailable");
                                   if (c.ID == 5) throw std::runtime_error("malformed answer");
                                   c.RuntimeMinutes = 90;
                                   return Ok();
                                 });
  ASSERT_TRUE(result) << result.error().message();
  for (const auto& c : candidates) {
    const bool failed = c.ID == 3 || c.ID == 5;
    EXPECT_EQ(c.DetailsStatus.str(), failed ? "partial" : "complete") << c.ID;
    EXPECT_EQ(c.RuntimeMinutes, failed ? 0 : 90) << c.ID;
  }
}

TEST(EnrichCandidatesTest, CancelledContextFetchesNothing) {
  auto candidates = Candidates(25);
  candidates[0].DetailsStatus = api::MetadataEvidenceStatus("earlier");
  const Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  std::atomic<int> calls{0};
  auto result = EnrichCandidates(ctx, candidates, [&](const Context&, api::ExternalIdentityCandidate&) {
    ++calls;
    return Ok();
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("candidate enrichment: candidate enrichment canceled: "))
      << result.error().message();
  EXPECT_TRUE(result.error().Is(ErrCanceled));
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(candidates[0].DetailsStatus.str(), "earlier");
  EXPECT_EQ(candidates[24].DetailsStatus.str(), "partial");
}

TEST(EnrichCandidatesTest, CancellationDuringAFetchFailsTheCall) {
  auto candidates = Candidates(8);
  const Context ctx = Context::Background().WithCancel();
  std::atomic<int> calls{0};
  auto result = EnrichCandidates(ctx, candidates, [&](const Context& group, api::ExternalIdentityCandidate& c) -> Result<void> {
    ++calls;
    if (c.ID == 1) {
      ctx.Cancel();
      // The fetch notices the end of its context and gives up.
      if (auto err = group.Err()) return *err;
    }
    return Ok();
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrCanceled));
  EXPECT_TRUE(result.error().message().starts_with("candidate enrichment: ")) << result.error().message();
  EXPECT_EQ(candidates[0].DetailsStatus.str(), "partial");
  EXPECT_LE(calls.load(), 8);
}

}  // namespace enrich_test
}  // namespace strev::metautil
