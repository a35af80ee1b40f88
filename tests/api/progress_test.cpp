#include "api/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "json/codec.h"

namespace strev::api {
namespace progress_test {

TEST(ProgressReportingTest, NothingHappensWithoutAReporter) {
  const Context ctx = Context::Background();
  EmitWorkflowProgress(ctx, WorkflowProgressUpdate{});
  EmitPreparationProgress(ctx, PreparationProgressUpdate{});
  EmitDupeProgress(ctx, DupeProgressUpdate{});
  ReportDVDMenuProgress(ctx, DVDMenuProgressUpdate{});
  EmitImageUploadProgress(ctx, ImageUploadProgressUpdate{});
  EmitUploadProgress(ctx, UploadProgressUpdate{});
  BeginPreparationProgress(ctx, PreparationPhaseMediaFacts, "x")(std::nullopt);
  SkipPreparationProgress(ctx, PreparationPhaseMediaFacts, "x");
  EXPECT_FALSE(ImageUploadProgressTargetFromContext(ctx));

  // An empty reporter installs nothing.
  Context same = WithUploadProgressReporter(ctx, UploadProgressReporter{});
  EmitUploadProgress(same, UploadProgressUpdate{});
}

TEST(ProgressReportingTest, ReporterIsCalledSynchronouslyOnTheEmittingThread) {
  std::vector<UploadProgressUpdate> got;
  std::thread::id reporter_thread;
  Context ctx = WithUploadProgressReporter(Context::Background(), [&](UploadProgressUpdate u) {
    reporter_thread = std::this_thread::get_id();
    got.push_back(std::move(u));
  });
  UploadProgressUpdate update;
  update.Tracker = "BHD";
  update.Percent = 40;
  EmitUploadProgress(ctx, update);
  ASSERT_EQ(got.size(), 1u) << "the emit call returns only after the reporter";
  EXPECT_EQ(got[0], update);
  EXPECT_EQ(reporter_thread, std::this_thread::get_id());

  // Children of the scope (cancellable, detached) still carry the reporter.
  EmitUploadProgress(ctx.WithCancel().Detached(std::chrono::seconds(5)), update);
  EXPECT_EQ(got.size(), 2u);
}

TEST(ProgressReportingTest, KindsAreKeptApartAndInnerReportersShadowOuterOnes) {
  int workflow = 0, preparation = 0, outer_dupe = 0, inner_dupe = 0;
  Context ctx = Context::Background();
  ctx = WithWorkflowProgressReporter(ctx, [&](WorkflowProgressUpdate) { ++workflow; });
  ctx = WithPreparationProgressReporter(ctx, [&](PreparationProgressUpdate) { ++preparation; });
  ctx = WithDupeProgressReporter(ctx, [&](DupeProgressUpdate) { ++outer_dupe; });
  Context inner = WithDupeProgressReporter(ctx, [&](DupeProgressUpdate) { ++inner_dupe; });

  EmitWorkflowProgress(inner, {});
  EXPECT_EQ(workflow, 1);
  EXPECT_EQ(preparation, 0) << "a preparation reporter is not called for workflow updates";
  EmitPreparationProgress(inner, {});
  EXPECT_EQ(workflow, 1);
  EXPECT_EQ(preparation, 1);
  EmitDupeProgress(inner, {});
  EXPECT_EQ(inner_dupe, 1);
  EXPECT_EQ(outer_dupe, 0);
  EmitDupeProgress(ctx, {});
  EXPECT_EQ(outer_dupe, 1) << "the outer scope keeps its own reporter";
}

TEST(ProgressReportingTest, BeginFinishAndSkipPreparationPhases) {
  std::vector<PreparationProgressUpdate> got;
  Context ctx = WithPreparationProgressReporter(Context::Background(),
                                                [&](PreparationProgressUpdate u) { got.push_back(std::move(u)); });
  auto finish = BeginPreparationProgress(ctx, PreparationPhaseSourceEvidence, "  Reading the source.  ");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Status, PreparationProgressRunning);
  EXPECT_EQ(got[0].Message, "Reading the source.");
  EXPECT_EQ(got[0].Order, 300);
  EXPECT_EQ(got[0].Label, "Collect source evidence");
  EXPECT_TRUE(got[0].Timestamp.empty());

  finish(Error::New("disk gone"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Phase, PreparationPhaseSourceEvidence);
  EXPECT_EQ(got[1].Status, PreparationProgressFailed);
  EXPECT_EQ(got[1].Message, "Stage failed.");

  BeginPreparationProgress(ctx, PreparationPhaseMediaFacts, "")(std::nullopt);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].Status, PreparationProgressCompleted);
  EXPECT_EQ(got[3].Message, "Stage complete.");

  SkipPreparationProgress(ctx, PreparationPhaseClientDiscovery, "No clients configured.");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].Status, PreparationProgressSkipped);
  EXPECT_EQ(got[4].Label, "Search torrent clients");
}

TEST(ProgressReportingTest, PhasePresentation) {
  struct Case {
    std::string phase;
    int64_t order;
    std::string label;
  } cases[] = {
      {"media_facts", 900, "Derive media facts"},
      {"candidate_selection", 275, "Select Blu-ray candidate"},
      {"preview_projection", 1200, "Build metadata preview"},
      {"custom_phase", 10000, "custom phase"},
      {"_trailing_", 10000, "trailing"},
      {"___", 10000, "Preparation"},
      {"", 10000, "Preparation"},
  };
  for (const auto& c : cases) {
    auto [order, label] = preparationProgressPresentation(PreparationProgressPhase(c.phase));
    EXPECT_EQ(order, c.order) << c.phase;
    EXPECT_EQ(label, c.label) << c.phase;
  }
}

TEST(ProgressReportingTest, DetailLine) {
  struct Case {
    std::string substep;
    int64_t completed, total, elapsed;
    std::string message, want;
  } cases[] = {
      {"Scanning playlists", 3, 10, 42, "almost there",
       "Scanning playlists \u2014 3/10 processed (42s elapsed): almost there"},
      {"Hashing", 5, 0, 0, "", "Hashing \u2014 5 processed; total not yet known"},
      {"", 0, 0, 0, "Just the message.", "Just the message."},
      {"", 0, 4, 0, "", " \u2014 0/4 processed"},
      {"", 0, 0, 7, "", " (7s elapsed)"},
      {"Step", 0, 0, 0, "", "Step"},
  };
  for (const auto& c : cases) {
    PreparationProgressUpdate u;
    u.Substep = c.substep;
    u.CompletedItems = c.completed;
    u.TotalItems = c.total;
    u.ElapsedSeconds = c.elapsed;
    u.CompletedBytes = 1024;
    u.Message = c.message;
    EXPECT_EQ(u.Detail(), c.want);
  }
}

TEST(ProgressReportingTest, ImageUploadTargetIsNormalised) {
  ImageUploadProgressTarget target;
  target.AttemptID = " host_abc ";
  target.Host = "  ImgBox ";
  target.UsageScope = " global ";
  target.Trackers = {"BHD"};
  target.Total = -4;
  target.Reused = 3;
  Context ctx = WithImageUploadProgressTarget(Context::Background(), target);
  auto got = ImageUploadProgressTargetFromContext(ctx);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->AttemptID, "host_abc");
  EXPECT_EQ(got->Host, "imgbox");
  EXPECT_EQ(got->UsageScope, "global");
  EXPECT_EQ(got->Trackers, std::vector<std::string>{"BHD"});
  EXPECT_EQ(got->Total, 0);
  EXPECT_EQ(got->Reused, 0);

  target.Total = 10;
  target.Reused = 12;
  EXPECT_EQ(ImageUploadProgressTargetFromContext(WithImageUploadProgressTarget(ctx, target))->Reused, 10);
  target.Reused = -1;
  EXPECT_EQ(ImageUploadProgressTargetFromContext(WithImageUploadProgressTarget(ctx, target))->Reused, 0);
}

TEST(ProgressReportingTest, UpdateJsonKeys) {
  PreparationProgressUpdate p = NewPreparationProgressUpdate(PreparationPhaseDiscTally, PreparationProgressRunning, "x");
  EXPECT_EQ(*json::Marshal(p),
            R"({"correlationID":"","phase":"disctally","order":350,"label":"Analyze Blu-ray playlists",)"
            R"("message":"x","status":"running","timestamp":""})");
  WorkflowProgressUpdate w;
  w.Phase = "capture";
  EXPECT_EQ(*json::Marshal(w),
            R"({"BlurayCandidate":null,"Phase":"capture","ItemID":"","Kind":"","Label":"","Status":"",)"
            R"("Completed":0,"Total":0,"Message":"","ItemOnly":false})");
}

}  // namespace progress_test
}  // namespace strev::api
