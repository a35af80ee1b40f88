// The engine adapters: verification progress in steps of five percent, the configuration
// generation guard.
#include <gtest/gtest.h>

#include "api/progress.h"
#include "core/engine_adapters.h"

namespace strev::core {
namespace engine_adapters_test {

struct Reported {
  std::vector<api::PreparationProgressUpdate> updates;
  Context ctx;
  Reported()
      : ctx(api::WithPreparationProgressReporter(Context::Background(), [this](api::PreparationProgressUpdate u) {
          updates.push_back(std::move(u));
        })) {}
};

TEST(VerificationProgressTest, ReportsInStepsOfFivePercent) {
  Reported r;
  VerificationProgress progress(r.ctx);
  struct Step {
    int64_t done, total;
    bool reported;
  } steps[] = {{0, 1000, true}, {40, 1000, false}, {49, 1000, false}, {50, 1000, true},
               {99, 1000, false}, {100, 1000, true}, {1000, 1000, true}, {2000, 1000, true}};
  for (const auto& s : steps) {
    size_t before = r.updates.size();
    progress("/media/x", s.done, s.total);
    EXPECT_EQ(r.updates.size() - before, s.reported ? 1u : 0u) << s.done;
  }
  ASSERT_EQ(r.updates.size(), 5u);
  const auto& last = r.updates.back();
  EXPECT_EQ(last.Phase, api::PreparationPhaseSourceInspection);
  EXPECT_EQ(last.Status, api::PreparationProgressRunning);
  EXPECT_EQ(last.Message, "Verifying source content.");
  EXPECT_EQ(last.CompletedBytes, 1000);  // clamped to the total
  EXPECT_EQ(last.TotalBytes, 1000);
}

TEST(VerificationProgressTest, WithoutATotalEveryCallReports) {
  Reported r;
  VerificationProgress progress(r.ctx);
  progress("", 10, 0);
  progress("", 20, -3);
  progress("", -5, 0);
  ASSERT_EQ(r.updates.size(), 3u);
  EXPECT_EQ(r.updates[1].TotalBytes, 0);
  EXPECT_EQ(r.updates[2].CompletedBytes, 0);
}

TEST(ConfigGuardTest, GenerationAndFingerprintMustBothMatch) {
  const api::WorkflowFingerprint fp(std::string(64, 'c'));
  api::ConfigActivation stored;
  stored.ActiveGeneration = 7;
  stored.Fingerprint = fp;
  auto loader = [&](Context&) -> Result<api::ConfigActivation> { return stored; };
  Context ctx = Context::Background();
  EXPECT_TRUE(configActivationGuard(loader, 7, fp)(ctx));
  auto other_fp = configActivationGuard(loader, 7, api::WorkflowFingerprint(std::string(64, 'd')))(ctx);
  ASSERT_FALSE(other_fp);
  EXPECT_TRUE(other_fp.error().Is(api::ErrConfigActivationGenerationChanged));
  auto other_gen = configActivationGuard(loader, 8, fp)(ctx);
  ASSERT_FALSE(other_gen);
  EXPECT_TRUE(other_gen.error().Is(api::ErrConfigActivationGenerationChanged));
  auto failing = [](Context&) -> Result<api::ConfigActivation> { return std::unexpected(Error::New("disk")); };
  auto load_error = configActivationGuard(failing, 7, fp)(ctx);
  ASSERT_FALSE(load_error);
  EXPECT_EQ(load_error.error().message(), "load active config generation: disk");
}

}  // namespace engine_adapters_test
}  // namespace strev::core
