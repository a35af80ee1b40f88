// Preparation runs over generated source trees and a real database file, with a scripted
// metadata pipeline and identity resolver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/failure.h"
#include "pathing/temp_tree.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/reuse.h"
#include "run_fixture.h"
#include "services/db/test_support.h"

namespace prepare_run_test {

using namespace strev;
using namespace strev::preparedrelease;
using namespace strev::preparedrelease::testing;
using strev::testing::TempTree;

class PrepareRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = tree_.MakeDir("Film.2001.1080p.BluRay");
    tree_.WriteFile("Film.2001.1080p.BluRay/BDMV/index.bdmv", "INDX");
    tree_.WriteFile("Film.2001.1080p.BluRay/BDMV/PLAYLIST/00800.mpls", "MPLS0200");
    tree_.WriteFile("Film.2001.1080p.BluRay/BDMV/STREAM/00001.m2ts", std::string(4096, 'v'));
    db_path_ = tree_.Path("db.sqlite");
    repo_ = Open();
  }
  std::unique_ptr<db::SQLiteRepository> Open() {
    auto repo = db::OpenContext(ctx_, db_path_);
    EXPECT_TRUE(repo) << repo.error().message();
    if (!repo) return nullptr;
    auto migrated = (*repo)->MigrateContext(ctx_);
    EXPECT_TRUE(migrated) << migrated.error().message();
    return std::move(*repo);
  }

  TempTree tree_;
  std::string source_;
  std::string db_path_;
  Context ctx_ = Context::Background();
  std::unique_ptr<db::SQLiteRepository> repo_;
};

TEST_F(PrepareRunTest, CommitsThenReusesFromMemoryThenFromTheStoreAfterARestart) {
  RunModule first(*repo_);
  ProgressLog progress;
  auto prepared = first.module->Prepare(progress.Attach(ctx_), BlurayInput(source_));
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(prepared->Release.Generation, 1u);
  EXPECT_EQ(prepared->Release.Disc.Type, "BDMV");
  ASSERT_EQ(prepared->Release.Source.SelectedPlaylists.size(), 1u);
  EXPECT_EQ(prepared->Release.Source.SelectedPlaylists[0].File, "00800.mpls");
  EXPECT_EQ(repo_->LoadPreparedRelease(ctx_, source_)->Generation, 1u);
  EXPECT_TRUE(first.logger->Has("prepared release: generation=1 cache=collected"));
  EXPECT_EQ(first.pipeline->collects, 1);
  const auto fresh_events = progress.Events();
  ASSERT_GE(fresh_events.size(), 6u);
  EXPECT_EQ(fresh_events[0], "source_inspection running Inspecting source layout.");
  EXPECT_EQ(fresh_events[3], "prepared_cache completed A new prepared generation is required.");
  EXPECT_EQ(fresh_events.back(), "generation_commit completed Stage complete.");

  // The same input again: the published generation is reused as it is.
  progress.Clear();
  auto again = first.module->Prepare(progress.Attach(ctx_), BlurayInput(source_));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Release.Generation, 1u);
  EXPECT_EQ(first.pipeline->collects, 1);
  EXPECT_TRUE(first.logger->Has("prepared release: generation=1 cache=memory"));
  auto events = progress.Events();
  ASSERT_EQ(events.size(), 14u);
  EXPECT_EQ(events[3], "prepared_cache completed Reused the compatible prepared generation.");
  EXPECT_EQ(events[4], "source_evidence skipped Reused from the compatible prepared generation.");
  EXPECT_EQ(events[5], "disctally skipped Reused from the compatible prepared generation.");
  EXPECT_EQ(events[13], "generation_commit skipped Reused from the compatible prepared generation.");

  // A new module on the same database: the stored generation is hydrated and published.
  auto reopened = Open();
  RunModule second(*reopened);
  EXPECT_FALSE(second.module->resolveEnvelope(ctx_, source_, 1));
  auto persisted = second.module->Prepare(ctx_, BlurayInput(source_));
  ASSERT_TRUE(persisted) << persisted.error().message();
  EXPECT_EQ(persisted->Release.Generation, 1u);
  EXPECT_EQ(second.pipeline->collects, 0);
  EXPECT_EQ(second.pipeline->hydrations, 1);
  EXPECT_TRUE(second.logger->Has("prepared release: generation=1 cache=persisted"));
  auto hydrated = second.module->resolveEnvelope(ctx_, source_, 1);
  ASSERT_TRUE(hydrated) << hydrated.error().message();
  EXPECT_FALSE(hydrated->completeFacts);
  ASSERT_EQ(hydrated->resources.discs.size(), 1u);

  // A touched file makes the published generation stale.
  std::ofstream(tree_.Path("Film.2001.1080p.BluRay/BDMV/STREAM/00001.m2ts"), std::ios::app) << "more";
  auto stale = second.module->resolveEnvelope(ctx_, source_, 1);
  ASSERT_FALSE(stale);
  const auto* err = stale.error().As<StalePreparationError>();
  ASSERT_NE(err, nullptr) << stale.error().message();
  EXPECT_EQ(err->Reason, StaleReasonFingerprint);
}

TEST_F(PrepareRunTest, ReuseNeedsEveryCondition) {
  struct Case {
    const char* name;
    std::function<void(api::PrepareInput&)> change;
    bool reused;
  };
  const std::vector<Case> cases = {
      {"unchanged input", [](api::PrepareInput&) {}, true},
      {"Blu-ray folder without an explicit playlist", [](api::PrepareInput& in) { in.Instructions.Playlist = {}; },
       false},
      {"forced", [](api::PrepareInput& in) { in.Force = true; }, false},
      {"refresh", [](api::PrepareInput& in) { in.ExternalFreshness = api::ExternalFreshnessRefresh; }, false},
      {"forced recheck", [](api::PrepareInput& in) { in.Controls.ForceRecheck = true; }, false},
      {"HDR capture", [](api::PrepareInput& in) { in.Controls.CaptureHDRMetadata = true; }, false},
      {"Blu-ray details", [](api::PrepareInput& in) { in.Controls.BlurayDetails = api::BlurayDetailRequest{}; }, false},
      {"load without a prepared requirement",
       [](api::PrepareInput& in) { in.ExternalFreshness = api::ExternalFreshnessLoad; }, false},
      {"load with a prepared requirement",
       [](api::PrepareInput& in) {
         in.ExternalFreshness = api::ExternalFreshnessLoad;
         in.RequirePrepared = true;
       },
       true},
  };
  RunModule run(*repo_);
  ASSERT_TRUE(run.module->Prepare(ctx_, BlurayInput(source_)));
  for (const auto& c : cases) {
    // Each case starts from the same stored and published generation of the same input.
    auto base = run.module->Prepare(ctx_, BlurayInput(source_));
    ASSERT_TRUE(base) << c.name << ": " << base.error().message();
    api::PrepareInput input = BlurayInput(source_);
    c.change(input);
    const int before = run.pipeline->collects;
    auto got = run.module->Prepare(ctx_, input);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(run.pipeline->collects == before, c.reused) << c.name;
    EXPECT_EQ(got->Release.Generation == base->Release.Generation, c.reused) << c.name;
  }
}

TEST_F(PrepareRunTest, ARequiredGenerationThatCannotBeReusedIsAnOperationFailure) {
  RunModule run(*repo_);
  api::PrepareInput input = BlurayInput(source_);
  input.RequirePrepared = true;
  auto refused = run.module->Prepare(ctx_, input);
  ASSERT_FALSE(refused);
  const auto* failure = refused.error().As<api::OperationErrorPayload>();
  ASSERT_NE(failure, nullptr) << refused.error().message();
  EXPECT_EQ(failure->failure.Code, api::FailureIncompatibleGeneration);
  EXPECT_EQ(failure->failure.Recovery, api::RecoveryReprepare);
  EXPECT_EQ(refused.error().message(), "A compatible prepared generation is required. Prepare the input again.");
  EXPECT_NE(refused.error().As<IncompatiblePreparationError>(), nullptr);
  EXPECT_EQ(run.pipeline->collects, 0);
}

TEST_F(PrepareRunTest, ACategoryCrossingCommitsNothing) {
  RunModule run(*repo_);
  run.resolver->category = api::CanonicalCategoryTV;
  auto crossed = run.module->Prepare(ctx_, BlurayInput(source_));
  ASSERT_FALSE(crossed);
  const auto* conflict = crossed.error().As<api::CorrectionConflictError>();
  ASSERT_NE(conflict, nullptr) << crossed.error().message();
  EXPECT_EQ(conflict->Field, api::CorrectionField("release_name.category"));
  EXPECT_TRUE(crossed.error().Is(api::ErrReleaseCorrectionConflict));
  EXPECT_TRUE(repo_->LoadPreparedRelease(ctx_, source_).error().Is(ErrNotFound));
  EXPECT_FALSE(run.module->hasPublishedGeneration(source_, 1));
}

TEST_F(PrepareRunTest, GenerationsCountUpPerSourceAndACommitNamesItsPredecessor) {
  RunModule run(*repo_);
  api::PrepareInput input = BlurayInput(source_);
  input.Force = true;
  for (uint64_t want = 1; want <= 3; ++want) {
    auto got = run.module->Prepare(ctx_, input);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Release.Generation, want);
  }
  // Another writer commits generation 4 behind the module's back: the module's next run
  // loads 4 and commits 5; a run that loaded 3 would be refused.
  auto other = Open();
  RunModule writer(*other);
  ASSERT_EQ(writer.module->Prepare(ctx_, input)->Release.Generation, 4u);
  ASSERT_EQ(run.module->Prepare(ctx_, input)->Release.Generation, 5u);
}

TEST_F(PrepareRunTest, SubjectsGoStaleWhenTheSourceChangesAndTheHDRSubjectSurvivesARestart) {
  RunModule run(*repo_);
  auto prepared = run.module->Prepare(ctx_, BlurayInput(source_));
  ASSERT_TRUE(prepared) << prepared.error().message();
  const api::ReleaseRef ref{source_, 1};

  auto upload = run.module->ResolveUploadSubject(ctx_, api::UploadSubjectInput{.Release = ref});
  ASSERT_TRUE(upload) << upload.error().message();
  EXPECT_EQ(upload->DiscType, "BDMV");
  EXPECT_EQ(upload->Paths, std::vector<std::string>{source_});
  ASSERT_EQ(upload->Discs.size(), 1u);
  auto screenshots = run.module->ResolveScreenshotSubject(ctx_, api::MediaPlanInput{.Release = ref, .Count = 6});
  ASSERT_TRUE(screenshots) << screenshots.error().message();
  EXPECT_EQ(screenshots->DefaultCount, 6);
  auto menus = run.module->ResolveDVDMenuSubject(ctx_, api::MediaPlanInput{.Release = ref});
  ASSERT_TRUE(menus) << menus.error().message();
  EXPECT_TRUE(menus->Discs.empty()) << "a Blu-ray release has no DVD-menu discs";
  ASSERT_TRUE(run.module->ResolveDuplicateSubject(ctx_, api::DuplicateCheckInput{.Release = ref}));

  // The playlist target as the display offers it; the workflow retains it.
  auto published = run.module->resolveEnvelope(ctx_, source_, 1);
  ASSERT_TRUE(published);
  auto targets = hdrTargetSubjects(*published);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].Target.Label, "Disc 1 · 00800.MPLS");
  api::HDRAnalysisTarget retained = targets[0].Target;
  retained.Supported = true;

  // After a restart nothing is published, but the HDR subject resolves from the store.
  auto reopened = Open();
  RunModule restarted(*reopened);
  api::HDRAnalysisInstructions hdr;
  hdr.Release = ref;
  hdr.TargetIDs = {retained.ID};
  auto subject = restarted.module->ResolveRetainedHDRAnalysisSubject(ctx_, hdr, {retained});
  ASSERT_TRUE(subject) << subject.error().message();
  ASSERT_EQ(subject->Targets.size(), 1u);
  EXPECT_EQ(subject->Targets[0].DiscRoot, tree_.Path("Film.2001.1080p.BluRay/BDMV"));
  EXPECT_EQ(subject->Targets[0].CapturedPath, "");
  EXPECT_TRUE(restarted.module->ValidateHDRAnalysisSource(ctx_, ref));

  // A touched file: every subject of the published generation is stale "fingerprint".
  std::ofstream(tree_.Path("Film.2001.1080p.BluRay/BDMV/STREAM/00001.m2ts"), std::ios::app) << "more";
  auto reason = [](const Error& err) {
    const auto* stale = err.As<StalePreparationError>();
    return stale ? stale->Reason.str() : "not stale: " + err.message();
  };
  EXPECT_EQ(reason(run.module->ResolveUploadSubject(ctx_, api::UploadSubjectInput{.Release = ref}).error()),
            "fingerprint");
  EXPECT_EQ(reason(run.module->ResolveDuplicateSubject(ctx_, api::DuplicateCheckInput{.Release = ref}).error()),
            "fingerprint");
  EXPECT_EQ(reason(run.module->ResolveScreenshotSubject(ctx_, api::MediaPlanInput{.Release = ref}).error()),
            "fingerprint");
  EXPECT_EQ(reason(run.module->ResolveDVDMenuSubject(ctx_, api::MediaPlanInput{.Release = ref}).error()),
            "fingerprint");
  EXPECT_EQ(reason(restarted.module->ValidateHDRAnalysisSource(ctx_, ref).error()), "fingerprint");
}

// ---- two processes prepare one source on one database file ----

constexpr char kEnvDB[] = "STREV_PREPARE_RACE_DB";
constexpr char kEnvSource[] = "STREV_PREPARE_RACE_SOURCE";
constexpr char kEnvGo[] = "STREV_PREPARE_RACE_GO";

TEST(PrepareRaceChild, PreparesWhenToldTo) {
  const std::string db_path = db::testing::ChildEnv(kEnvDB);
  if (db_path.empty()) GTEST_SKIP() << "runs only as a child of PrepareRaceTest";
  Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, db_path);
  ASSERT_TRUE(repo) << repo.error().message();
  RunModule run(**repo);
  // Both children have loaded generation 1 before either commits.
  const std::string go = db::testing::ChildEnv(kEnvGo);
  run.pipeline->during_collect = [&] {
    std::printf("collecting\n");
    std::fflush(stdout);
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  api::PrepareInput input = BlurayInput(db::testing::ChildEnv(kEnvSource));
  input.Force = true;
  auto got = run.module->Prepare(ctx, input);
  if (got) {
    std::printf("committed %llu\n", static_cast<unsigned long long>(got->Release.Generation));
  } else {
    const bool published = run.module->hasPublishedGeneration(input.SourcePath, 2);
    std::printf("failed published=%d: %s\n", published ? 1 : 0, got.error().message().c_str());
  }
  std::fflush(stdout);
}

TEST_F(PrepareRunTest, TwoProcessesRacingForTheNextGenerationCommitItOnce) {
  RunModule run(*repo_);
  ASSERT_EQ(run.module->Prepare(ctx_, BlurayInput(source_))->Release.Generation, 1u);
  const std::string go = tree_.Path("go");
  std::vector<std::pair<std::string, std::string>> env = {{kEnvDB, db_path_}, {kEnvSource, source_}, {kEnvGo, go}};
  db::testing::ChildProcess a("PrepareRaceChild.PreparesWhenToldTo", env);
  db::testing::ChildProcess b("PrepareRaceChild.PreparesWhenToldTo", env);
  ASSERT_TRUE(a.WaitForLine("collecting", std::chrono::seconds(20)));
  ASSERT_TRUE(b.WaitForLine("collecting", std::chrono::seconds(20)));
  tree_.WriteFile("go");
  const std::string lost =
      "failed published=0: prepared release: commit generation: prepared predecessor changed: release correction "
      "conflict";
  const bool a_won = a.WaitForLine("committed 2", std::chrono::seconds(20));
  const bool b_won = b.WaitForLine("committed 2", std::chrono::seconds(a_won ? 1 : 20));
  EXPECT_NE(a_won, b_won) << "exactly one process commits generation 2";
  EXPECT_TRUE((a_won ? b : a).WaitForLine(lost, std::chrono::seconds(20)));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(repo_->LoadPreparedRelease(ctx_, source_)->Generation, 2u);
}

}  // namespace prepare_run_test
