// Goal ranks and the satisfaction rules the planner and the continuation share.
#include <gtest/gtest.h>

#include <functional>

#include "releaseworkflow/continuation_goals.h"
#include "road_views.h"

namespace strev::releaseworkflow {
namespace continuation_goals_test {

using namespace road_views;

TEST(GoalRulesTest, TrackerListsNormalise) {
  EXPECT_EQ(normalizeContinuationTrackerIDs(IDs({" bbb", "AAA", "aaa ", "", "  "})), IDs({"AAA", "BBB"}));
  EXPECT_TRUE(trackerListsEqual(IDs({"bbb", "aaa"}), IDs({" AAA", "BBB"})));
  EXPECT_FALSE(trackerListsEqual(IDs({"AAA"}), IDs({"AAA", "BBB"})));
}

TEST(GoalRulesTest, Ranks) {
  const std::pair<const char*, int> rows[] = {
      {"prepared", 1},       {"input_ready", 2},        {"trackers_projected", 3}, {"trackers_assessed", 3},
      {"duplicates_decided", 4}, {"media_ready", 5},    {"descriptions_ready", 6}, {"dry_run", 7},
      {"upload_reviewed", 7},    {"uploaded", 8},       {"Uploaded", 0},           {"", 0},
  };
  for (const auto& [goal, rank] : rows) EXPECT_EQ(workflowGoalRank(api::WorkflowGoal(goal)), rank) << goal;
}

TEST(GoalRulesTest, IdempotencyKey) {
  EXPECT_EQ(continuationIdempotencyKey("k1", "check-duplicates", 12), "k1:check-duplicates:12");
  EXPECT_EQ(continuationIdempotencyKey(" k1 ", "x", 0), "k1:x:0");
  EXPECT_EQ(continuationIdempotencyKey("", "x", 3), ":x:3");
}

TEST(GoalRulesTest, PreparationLineage) {
  auto release = RoadView(1).Release;
  EXPECT_TRUE(continuationPreparationSatisfied(release, std::nullopt));
  EXPECT_FALSE(continuationPreparationSatisfied(std::nullopt, Preparation()));
  EXPECT_FALSE(continuationPreparationSatisfied(std::nullopt, std::nullopt));
  auto other = Preparation();
  other.Force = true;
  EXPECT_FALSE(continuationPreparationSatisfied(release, other));
  other = Preparation();
  other.Controls.CaptureHDRMetadata = true;
  other.Controls.ForceRecheck = true;
  other.Controls.ConfirmBDMVRescan = true;
  EXPECT_TRUE(continuationPreparationSatisfied(release, other));
}

TEST(GoalRulesTest, UnchangedCorrectionPreparation) {
  auto view = RoadView(1);
  api::ReleaseFactInstructions stored;
  stored.Category = api::CanonicalCategory("movie");
  stored.Identity.TMDBID = 603;
  // The release was prepared with the user's stored corrections.
  auto prepared = Preparation();
  prepared.Instructions.Category = stored.Category;
  prepared.Instructions.Identity = stored.Identity;
  view.Release->PreparationFingerprint = *preparationLineageFingerprint(prepared);

  // A request without correction values gets them back from the store.
  auto [completed, ok] = unchangedCorrectionPreparation(view.Release, Preparation(), stored);
  EXPECT_TRUE(ok);
  EXPECT_EQ(completed.Instructions.Category, stored.Category);
  EXPECT_EQ(completed.Instructions.Identity.TMDBID, std::optional<int64_t>(603));

  // A category in the request is a correction of its own, even when it equals the stored one.
  auto category_only = Preparation();
  category_only.Instructions.Category = stored.Category;
  auto [empty, category_ok] = unchangedCorrectionPreparation(view.Release, category_only, stored);
  EXPECT_FALSE(category_ok);
  EXPECT_TRUE(empty.SourcePath.empty());

  // Satisfied as it stands: returned unchanged.
  auto [same, same_ok] = unchangedCorrectionPreparation(view.Release, prepared, api::ReleaseFactInstructions{});
  EXPECT_TRUE(same_ok);
  EXPECT_EQ(same.Instructions.Identity.TMDBID, std::optional<int64_t>(603));
}

TEST(GoalRulesTest, TrackerIntent) {
  auto view = RoadView(3);
  auto intent = RoadRequest().Intent;
  EXPECT_TRUE(trackerIntentMatches(intent, view));

  // A tracker already uploaded may stay in the intent though the selection lacks it.
  intent.TrackerIDs = IDs({"AAA", "BBB", "CCC"});
  EXPECT_FALSE(trackerIntentMatches(intent, view));
  view.Workflow.SubmissionExclusions = {{api::TrackerID("CCC"), "already_uploaded", Now()}};
  EXPECT_TRUE(trackerIntentMatches(intent, view));
  // A selected tracker missing from the intent breaks the match.
  intent.TrackerIDs = IDs({"AAA"});
  EXPECT_FALSE(trackerIntentMatches(intent, view));

  // Instructions that only carry a confirmed-name fingerprint count as none.
  intent = RoadRequest().Intent;
  intent.ProjectionInstructions[api::TrackerID("AAA")].ConfirmedNameFingerprint =
      api::WorkflowFingerprint(std::string(64, 'b'));
  EXPECT_TRUE(trackerIntentMatches(intent, view));
  intent.ProjectionInstructions[api::TrackerID("AAA")].ScreenshotCount = 3;
  EXPECT_FALSE(trackerIntentMatches(intent, view));
}

TEST(GoalRulesTest, DuplicateRules) {
  auto dupes = RoadView(5).Dupes;
  std::map<api::TrackerID, api::DupeDecision> decisions = {{api::TrackerID("AAA"), api::DupeDecision("accepted")}};
  EXPECT_FALSE(duplicateIntentMatches(dupes, decisions));
  decisions[api::TrackerID("AAA")] = api::DupeDecision("pending");
  EXPECT_TRUE(duplicateIntentMatches(dupes, decisions));
  decisions[api::TrackerID("ZZZ")] = api::DupeDecision("ignored");
  EXPECT_FALSE(duplicateIntentMatches(dupes, decisions));
  dupes->SkipRemote = true;
  EXPECT_TRUE(duplicateIntentMatches(dupes, decisions));

  EXPECT_TRUE(duplicateDecisionsComplete(RoadView(5).Dupes));
  auto pending = RoadView(5).Dupes;
  pending->Results[1].Decision = api::DupeDecision("pending");
  EXPECT_FALSE(duplicateDecisionsComplete(pending));
  auto failed = RoadView(5).Dupes;
  failed->Status = api::StageStatusFailed;
  EXPECT_FALSE(duplicateDecisionsComplete(failed));
}

struct MediaCase {
  std::string name;
  std::function<void(api::MediaCaptureInstructions&, api::ReleaseWorkflowCurrent&)> change;
  bool want;
};
std::ostream& operator<<(std::ostream& os, const MediaCase& c) { return os << c.name; }

class MediaCaptureTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaCaptureTest, Satisfied) {
  auto view = RoadView(6);
  auto instructions = *RoadRequest().Intent.Media;
  GetParam().change(instructions, view);
  EXPECT_EQ(continuationMediaCaptureSatisfied(instructions, view), GetParam().want);
}

void matchFingerprint(api::MediaCaptureInstructions& in, api::ReleaseWorkflowCurrent& v) {
  v.Media->CaptureFingerprint = *continuationCaptureFingerprint(in, v);
}

const MediaCase kMediaCases[] = {
    {"enough_selected_screenshots", [](auto&, auto&) {}, true},
    {"too_few_selected", [](auto&, auto& v) { v.Media->Artifacts[1].Selected = false; }, false},
    {"fingerprint_match_wins", [](auto& in, auto& v) {
       v.Media->Artifacts.clear();
       matchFingerprint(in, v);
     }, true},
    {"count_zero_needs_success", [](auto& in, auto& v) {
       in.ScreenshotCount = 0;
       v.Media->Status = api::StageStatusFailed;
     }, false},
    {"preview_never_without_fingerprint", [](auto& in, auto&) { in.Purpose = api::ScreenshotPurpose("preview"); },
     false},
    {"preview_with_fingerprint", [](auto& in, auto& v) {
       in.Purpose = api::ScreenshotPurpose("preview");
       matchFingerprint(in, v);
     }, true},
    {"menu_without_menus_wanted", [](auto& in, auto&) { in.Purpose = api::ScreenshotPurpose("menu"); }, true},
    {"menu_wanted_none_captured", [](auto& in, auto&) {
       in.Purpose = api::ScreenshotPurpose("menu");
       in.CaptureDVDMenus = true;
     }, false},
    {"selections_found_by_index", [](auto& in, auto&) {
       in.Selections = {api::ScreenshotSelection{}, api::ScreenshotSelection{}};
       in.Selections[0].Index = 1;
       in.Selections[1].Index = 2;
     }, true},
    {"selection_of_tracker_image_not_found", [](auto& in, auto& v) {
       in.Selections = {api::ScreenshotSelection{}};
       in.Selections[0].Index = 2;
       v.Media->Artifacts[1].Source = "tracker";
     }, false},
    {"saved_plan_with_tracker_screenshot", [](auto& in, auto& v) {
       in.ScreenshotCount = 0;
       in.SavedImagePlanID = api::MediaPlanID("plan_1");
       v.Media->SavedImagePlanID = in.SavedImagePlanID;
       v.Media->Status = api::StageStatusBlocked;
       v.Media->Artifacts[0].Source = "tracker";
     }, true},
    {"saved_plan_of_another_plan", [](auto& in, auto& v) {
       in.ScreenshotCount = 0;
       in.SavedImagePlanID = api::MediaPlanID("plan_1");
       v.Media->SavedImagePlanID = api::MediaPlanID("plan_2");
       v.Media->Artifacts[0].Source = "tracker";
     }, false},
};
INSTANTIATE_TEST_SUITE_P(Rules, MediaCaptureTest, ::testing::ValuesIn(kMediaCases),
                         [](const auto& info) { return info.param.name; });

TEST(GoalRulesTest, ImageRequirements) {
  auto media = RoadView(6).Media;
  // Prepared while hosting; now skipping, with local images selected: prepared again.
  EXPECT_TRUE(mediaRequirementsPreparedForIntent(media, false));
  EXPECT_FALSE(mediaRequirementsPreparedForIntent(media, true));
  // Prepared while skipping; now hosting is asked for.
  media->ImageHostUploadSkipped = true;
  EXPECT_FALSE(mediaRequirementsPreparedForIntent(media, false));
  EXPECT_TRUE(mediaRequirementsPreparedForIntent(media, true));
  // Skip newly asked for with nothing local selected.
  media->ImageHostUploadSkipped = false;
  for (auto& a : media->Artifacts) a.Selected = false;
  EXPECT_TRUE(mediaRequirementsPreparedForIntent(media, true));

  auto intent = RoadRequest().Intent;
  media = RoadView(6).Media;
  media->ImageHostPreference = " ImgBox ";
  EXPECT_FALSE(mediaRequirementsPreparedForImagePolicy(media, intent));
  intent.Descriptions->ImageHost.PreferredHost = "imgbox";
  EXPECT_TRUE(mediaRequirementsPreparedForImagePolicy(media, intent));
  media->ImageHostPreference.reset();
  EXPECT_FALSE(mediaRequirementsPreparedForImagePolicy(media, intent));
  intent.SkipImageHostUpload = true;
  media->ImageHostUploadSkipped = true;
  EXPECT_TRUE(mediaRequirementsPreparedForImagePolicy(media, intent));
}

TEST(GoalRulesTest, DryRuns) {
  auto dry = RoadView(8).DryRun;
  const api::WorkflowGoal goal = api::WorkflowGoalDryRun;
  EXPECT_TRUE(dryRunGoalSatisfied(dry, goal, true, {}));
  EXPECT_FALSE(dryRunGoalSatisfied(dry, goal, false, {}));  // made without seeding
  dry->NoSeed = false;
  EXPECT_FALSE(dryRunGoalSatisfied(dry, goal, false, {}));  // seeding, but no injection planned
  dry->ClientInjectionRequested = true;
  EXPECT_TRUE(dryRunGoalSatisfied(dry, goal, false, {}));
  EXPECT_TRUE(dryRunGoalSatisfied(dry, goal, false, IDs({"bbb", " aaa"})));
  EXPECT_FALSE(dryRunGoalSatisfied(dry, goal, false, IDs({"AAA"})));

  auto partial = RoadView(8).DryRun;
  partial->Status = api::StageStatusPartial;
  partial->Reports[1].Status = api::StageStatusFailed;
  EXPECT_EQ(partialDryRunReadyTrackerIDs(partial, true, {}), IDs({"AAA"}));
  EXPECT_TRUE(partialDryRunReadyTrackerIDs(partial, true, IDs({"AAA", "CCC"})).empty());
  partial->Status = api::StageStatusCompleted;
  EXPECT_TRUE(partialDryRunReadyTrackerIDs(partial, true, {}).empty());
}

TEST(GoalRulesTest, PreflightCurrency) {
  auto view = RoadView(4);
  EXPECT_TRUE(continuationPreflightCurrent(Now(), view));
  EXPECT_FALSE(continuationPreflightCurrent(view.Preflight->ExpiresAt, view));
  // A set that names its preflight needs the header to name the same one.
  view.Projections->Preflight = api::TrackerPreflightAssessmentRef{view.Preflight->ID, view.Preflight->Revision};
  EXPECT_FALSE(continuationPreflightCurrent(Now(), view));
  view.Workflow.TrackerPreflight = view.Projections->Preflight;
  EXPECT_TRUE(continuationPreflightCurrent(Now(), view));
  view.Preflight->Revision = 6;
  EXPECT_FALSE(continuationPreflightCurrent(Now(), view));
}

struct GoalCase {
  std::string name;
  const char* goal;
  int stages;
  std::function<void(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&)> change;
  bool want;
};
std::ostream& operator<<(std::ostream& os, const GoalCase& c) { return os << c.name; }

class GoalReachedTest : public ::testing::TestWithParam<GoalCase> {};

TEST_P(GoalReachedTest, Reached) {
  const auto& c = GetParam();
  auto request = RoadRequest(c.goal);
  auto view = RoadView(c.stages);
  c.change(request, view);
  EXPECT_EQ(continuationGoalReached(request, view), c.want);
}

void none(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&) {}

const GoalCase kGoalCases[] = {
    {"prepared", "prepared", 1, none, true},
    {"prepared_other_lineage", "prepared", 1, [](auto& r, auto&) { r.Intent.Preparation->Force = true; }, false},
    {"input_ready", "input_ready", 2, none, true},
    {"input_ready_tracker_field_missing", "input_ready", 2,
     [](auto&, auto& v) {
       api::InputReadinessFieldOutcome f;
       f.Status = api::InputReadinessFieldStatus("missing");
       f.Disposition = api::RuleDisposition("strict");
       f.TrackerIDs = IDs({"AAA"});
       v.InputReadiness->Fields = {f};
     },
     false},
    {"projected", "trackers_projected", 3, none, true},
    {"projected_stale_projection", "trackers_projected", 3,
     [](auto&, auto& v) { v.Projections->Projections[1].Readiness = api::ReadinessStatus("stale"); }, false},
    {"projected_missing_tracker", "trackers_projected", 3,
     [](auto&, auto& v) { v.Projections->Projections.pop_back(); }, false},
    {"assessed", "trackers_assessed", 4, none, true},
    {"answers_are_never_reached", "trackers_assessed", 4,
     [](auto& r, auto&) { r.Intent.TrackerInputAnswers[api::TrackerID("AAA")]["q"] = "a"; }, false},
    {"duplicates", "duplicates_decided", 5, none, true},
    {"duplicates_second_check_wanted", "duplicates_decided", 5,
     [](auto& r, auto&) { r.Intent.DuplicateCheckCount = 2; }, false},
    {"duplicates_search_mode_changed", "duplicates_decided", 5,
     [](auto& r, auto&) { r.Intent.SkipRemoteDuplicates = true; }, false},
    {"media", "media_ready", 6, none, true},
    {"descriptions", "descriptions_ready", 7, none, true},
    {"dry_run", "dry_run", 8, none, true},
    {"uploaded_not_by_dry_run", "uploaded", 8, none, false},
    {"uploaded", "uploaded", 9, none, true},
    {"unknown_goal", "somewhere", 9, none, false},
    {"all_uploaded_already", "uploaded", 0,
     [](auto& r, auto& v) {
       v.Workflow.Status = api::WorkflowStatusCompleted;
       v.Workflow.SubmissionExclusions = {{api::TrackerID("AAA"), "already_uploaded", Now()},
                                          {api::TrackerID("BBB"), "already_uploaded", Now()}};
       r.Intent.TrackerIDs = IDs({"AAA", "BBB"});
     },
     true},
    {"all_uploaded_but_another_tracker_asked", "uploaded", 0,
     [](auto& r, auto& v) {
       v.Workflow.Status = api::WorkflowStatusCompleted;
       v.Workflow.SubmissionExclusions = {{api::TrackerID("AAA"), "already_uploaded", Now()}};
       r.Intent.TrackerIDs = IDs({"AAA", "CCC"});
     },
     false},
};
INSTANTIATE_TEST_SUITE_P(Goals, GoalReachedTest, ::testing::ValuesIn(kGoalCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace continuation_goals_test
}  // namespace strev::releaseworkflow
