// The engine adapters: verification progress in steps of five percent, the configuration
// generation guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/progress.h"
#include "core/engine_adapters.h"
#include "preparedrelease/content_identity.h"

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

// A source file in a directory of its own, removed with the test.
struct SourceFile {
  std::filesystem::path dir;
  std::filesystem::path file;
  SourceFile() {
    dir = std::filesystem::temp_directory_path() /
          ("strev-core-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    file = dir / "Film.2024.mkv";
    Write("first bytes");
  }
  ~SourceFile() { std::filesystem::remove_all(dir); }
  void Write(std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  api::PrepareInput Input() const {
    api::PrepareInput input;
    input.SourcePath = file.string();
    return input;
  }
};

TEST(VerifyWorkflowInputTest, RecordOfTheVerifiedSource) {
  SourceFile source;
  Reported r;
  auto record = verifyWorkflowInput(r.ctx, source.Input());
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_FALSE(record->CanonicalPath.empty());
  EXPECT_EQ(record->SourceVersion.size(), 64u);
  EXPECT_NE(record->Manifest.find("\"manifest\""), std::string::npos);
  EXPECT_TRUE(record->ID.empty());
  ASSERT_FALSE(r.updates.empty());
  EXPECT_EQ(r.updates.front().Phase, api::PreparationPhaseSourceInspection);

  api::PrepareInput missing;
  missing.SourcePath = (source.dir / "absent.mkv").string();
  auto failed = verifyWorkflowInput(r.ctx, missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("core: verify workflow input: ", 0), 0u) << failed.error().message();
}

class CountingReporter final : public api::WorkflowExternalEffectReporter {
 public:
  Result<api::WorkflowExternalEffectReceipt> Begin(Context&, const api::WorkflowExternalEffect&) override {
    ++begun;
    return api::WorkflowExternalEffectReceipt{"effect_1", api::WorkflowOperationID("operation_1"), false};
  }
  Result<void> Complete(Context&, const api::WorkflowExternalEffectReceipt&, bool) override {
    return Error::New("ledger closed");
  }
  int begun = 0;
};

TEST(SourceEffectReporterTest, SubmissionsNeedAnUnchangedSource) {
  SourceFile source;
  Context ctx = Context::Background();
  auto verified = preparedrelease::VerifyInputSource(ctx, source.Input());
  ASSERT_TRUE(verified) << verified.error().message();
  auto inner = std::make_shared<CountingReporter>();
  WorkflowSourceEffectReporter reporter(inner, verified->Manifest);

  api::WorkflowExternalEffect submission;
  submission.Kind = api::EffectKindTrackerSubmission;
  api::WorkflowExternalEffect hosting;
  hosting.Kind = api::WorkflowExternalEffectKind("image_hosting");
  EXPECT_TRUE(reporter.Begin(ctx, submission));
  EXPECT_EQ(inner->begun, 1);

  source.Write("changed bytes, and more of them");
  auto refused = reporter.Begin(ctx, submission);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind("workflow submission source stability: ", 0), 0u)
      << refused.error().message();
  EXPECT_EQ(inner->begun, 1);
  EXPECT_TRUE(reporter.Begin(ctx, hosting));
  EXPECT_EQ(inner->begun, 2);

  auto completed = reporter.Complete(ctx, {}, true);
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error().message(), "workflow source effect completion: ledger closed");
}

}  // namespace engine_adapters_test
}  // namespace strev::core
