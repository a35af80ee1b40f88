// The next-command planner: one command or a stop label for each point of the road.
#include <gtest/gtest.h>

#include <functional>

#include "releaseworkflow/planner.h"
#include "road_views.h"

namespace strev::releaseworkflow {
namespace planner_test {

using namespace road_views;

struct Case {
  std::string name;
  int stages;
  std::function<void(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&)> change;
  std::string label;
  std::string command;  // empty: no command
  std::function<void(const Command&)> check = nullptr;
  bool enforce = true;
  api::WorkflowRevision minimum_dry_run = 0;
  std::string goal = "dry_run";
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

void noChange(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&) {}

api::InputReadinessFieldOutcome Field(const char* status, const char* disposition,
                                      std::vector<api::TrackerID> trackers = {}) {
  api::InputReadinessFieldOutcome f;
  f.Key = "category";
  f.Status = api::InputReadinessFieldStatus(status);
  f.Disposition = api::RuleDisposition(disposition);
  f.TrackerIDs = std::move(trackers);
  return f;
}

api::RequiredAction Action(const char* id, const char* status) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = api::RequiredActionAuthorizeRules;
  a.Status = api::RequiredActionStatus(status);
  return a;
}

template <class C>
const C& As(const Command& command) {
  const C* c = command.As<C>();
  EXPECT_NE(c, nullptr);
  static const C empty{};
  return c ? *c : empty;
}

class PlannerTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlannerTest, PlansOneCommandOrStops) {
  const Case& c = GetParam();
  auto request = RoadRequest(c.goal.c_str());
  auto view = RoadView(c.stages);
  c.change(request, view);
  PlannedCommand got = planContinuationCommandWithReadiness(Now(), c.enforce, c.minimum_dry_run, request, view);
  EXPECT_EQ(got.label, c.label);
  if (c.command.empty()) {
    EXPECT_FALSE(got.command.has_value()) << got.command->name();
    return;
  }
  ASSERT_TRUE(got.command.has_value());
  EXPECT_EQ(got.command->name(), c.command);
  auto target = commandTarget(got.command->mutation());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->WorkflowID.str(), "workflow_1");
  EXPECT_EQ(target->ExpectedRevision, 12u);
  EXPECT_EQ(target->IdempotencyKey, "k1:" + c.label + ":12");
  if (c.check) c.check(*got.command);
}

const Case kCases[] = {
    // Preparation.
    {"first_preparation", 0, noChange, "prepare", "prepare_release",
     [](const Command& cmd) {
       const auto& c = As<PrepareReleaseCommand>(cmd);
       EXPECT_EQ(c.Input.SourcePath, kSource);
       EXPECT_EQ(c.TrackerIDs, std::optional(IDs({"AAA", "BBB"})));
     }},
    {"no_preparation_input", 0, [](auto& r, auto&) { r.Intent.Preparation.reset(); }, "prepare", ""},
    {"projection_goal_without_release", 0, noChange, "preparation-required", "", nullptr, true, 0,
     "trackers_projected"},
    {"projection_goal_other_lineage", 3, [](auto& r, auto&) { r.Intent.Preparation = Preparation("/media/Other.mkv"); },
     "preparation-required", "", nullptr, true, 0, "trackers_projected"},
    {"prepared_same_lineage", 1, noChange, "", "", nullptr, true, 0, "prepared"},
    {"prepared_other_lineage_reprepares", 1,
     [](auto& r, auto&) { r.Intent.Preparation = Preparation("/media/Other.mkv"); }, "reprepare", "reset_release",
     [](const Command& cmd) { EXPECT_EQ(As<ResetReleaseCommand>(cmd).Input.SourcePath, "/media/Other.mkv"); }, true, 0,
     "prepared"},
    {"lineage_ignores_controls", 1,
     [](auto& r, auto&) {
       auto& p = *r.Intent.Preparation;
       p.Controls.Interaction = api::InteractionUnattended;
       p.RequirePrepared = true;
       p.ExternalFreshness = api::ExternalFreshness("refresh");
       p.Instructions.TrackerIDs = std::map<std::string, std::string>{};
     },
     "", "", nullptr, true, 0, "prepared"},
    {"unranked_goal_stops_after_preparation", 1, noChange, "", "", nullptr, true, 0, "whatever"},
    // Input readiness.
    {"readiness_evaluated", 1, noChange, "evaluate-input-readiness", "evaluate_input_readiness",
     [](const Command& cmd) {
       EXPECT_EQ(As<EvaluateInputReadinessCommand>(cmd).TrackerIDs, std::optional(IDs({"AAA", "BBB"})));
     }},
    {"readiness_for_other_trackers", 2, [](auto& r, auto&) { r.Intent.TrackerIDs = IDs({"AAA"}); },
     "evaluate-input-readiness", "evaluate_input_readiness"},
    {"readiness_not_enforced", 1, noChange, "project-trackers", "project_trackers", nullptr, false},
    {"readiness_blocked_waivable", 2,
     [](auto&, auto& v) { v.InputReadiness->Fields = {Field("missing", "waivable")}; }, "input-not-ready", ""},
    {"readiness_blocked_empty_disposition", 2,
     [](auto&, auto& v) { v.InputReadiness->Fields = {Field("invalid", "")}; }, "input-not-ready", ""},
    {"readiness_blocked_blocking", 2,
     [](auto&, auto& v) { v.InputReadiness->Fields = {Field("missing", "blocking")}; }, "input-not-ready", ""},
    {"readiness_warning_passes", 2, [](auto&, auto& v) { v.InputReadiness->Fields = {Field("missing", "warning")}; },
     "", "", nullptr, true, 0, "input_ready"},
    {"readiness_one_tracker_missing_does_not_stop_the_road", 2,
     [](auto&, auto& v) { v.InputReadiness->Fields = {Field("missing", "strict", IDs({"AAA"}))}; },
     "project-trackers", "project_trackers"},
    {"readiness_one_tracker_missing_keeps_goal_open", 2,
     [](auto&, auto& v) { v.InputReadiness->Fields = {Field("missing", "strict", IDs({"AAA"}))}; },
     "input-not-ready", "", nullptr, true, 0, "input_ready"},
    {"answers_reevaluate_even_when_blocked", 2,
     [](auto& r, auto& v) {
       v.InputReadiness->Fields = {Field("missing", "strict")};
       r.Intent.TrackerInputAnswers[api::TrackerID("AAA")]["q"] = "yes";
     },
     "evaluate-input-readiness", "evaluate_input_readiness",
     [](const Command& cmd) { EXPECT_EQ(As<EvaluateInputReadinessCommand>(cmd).TrackerInputAnswers.size(), 1u); }},
    // Projection.
    {"projection_planned", 2, noChange, "project-trackers", "project_trackers"},
    {"projection_uses_stored_instructions", 3,
     [](auto& r, auto& v) {
       r.Intent.TrackerIDs = IDs({"AAA"});
       v.InputReadiness->SelectedTrackerIDs = IDs({"AAA"});
       v.ProjectionInstructions->Instructions[api::TrackerID("AAA")].ScreenshotCount = 4;
     },
     "project-trackers", "project_trackers",
     [](const Command& cmd) {
       const auto& c = As<ProjectTrackersCommand>(cmd);
       ASSERT_EQ(c.Instructions.size(), 1u);
       EXPECT_EQ(c.Instructions.at(api::TrackerID("AAA")).ScreenshotCount, std::optional<int64_t>(4));
     }},
    {"projection_goal_reached", 3, noChange, "", "", nullptr, true, 0, "trackers_projected"},
    {"execution_mode_change_reprojects", 3, [](auto& r, auto&) { r.Intent.ExecutionMode = api::WorkflowExecutionDebug; },
     "project-trackers", "project_trackers"},
    // Preflight.
    {"preflight_planned", 3, noChange, "preflight-trackers", "preflight_trackers",
     [](const Command& cmd) {
       const auto& c = As<PreflightTrackersCommand>(cmd);
       EXPECT_EQ(c.InputFingerprint.str(), std::string(64, 'a'));
       EXPECT_EQ(c.Interaction, api::InteractionInteractive);
     }},
    {"preflight_expiring_now_is_not_current", 5, [](auto&, auto& v) { v.Preflight->ExpiresAt = Now(); },
     "preflight-trackers", "preflight_trackers"},
    {"unattended_open_preflight_action_reruns", 5,
     [](auto& r, auto& v) {
       r.Intent.Interaction = api::InteractionUnattended;
       api::TrackerPreflightResult result;
       result.TrackerID = api::TrackerID("AAA");
       result.RequiredActions = {Action("act_1", "pending")};
       v.Preflight->Results = {result};
     },
     "preflight-trackers", "preflight_trackers"},
    {"unattended_action_resolved_by_projection_does_not_rerun", 5,
     [](auto& r, auto& v) {
       r.Intent.Interaction = api::InteractionUnattended;
       api::TrackerPreflightResult result;
       result.TrackerID = api::TrackerID("AAA");
       result.RequiredActions = {Action("act_1", "pending")};
       v.Preflight->Results = {result};
       v.Projections->Projections[0].RequiredActions = {Action("act_1", "resolved")};
     },
     "capture-media", "capture_media"},
    {"assessed_goal_stops", 4, noChange, "", "", nullptr, true, 0, "trackers_assessed"},
    {"no_eligible_trackers", 4,
     [](auto&, auto& v) {
       for (auto& p : v.Projections->Projections) p.DupeReady = false;
     },
     "no-eligible-trackers", ""},
    // Duplicates.
    {"first_duplicate_check", 4, noChange, "check-duplicates", "check_duplicates",
     [](const Command& cmd) { EXPECT_EQ(As<CheckDuplicatesCommand>(cmd).CheckOrdinal, 1); }},
    {"second_check_after_a_fresh_first", 5, [](auto& r, auto&) { r.Intent.DuplicateCheckCount = 3; },
     "check-duplicates", "check_duplicates",
     [](const Command& cmd) { EXPECT_EQ(As<CheckDuplicatesCommand>(cmd).CheckOrdinal, 2); }},
    {"counts_zero_and_one_are_the_same", 5, [](auto& r, auto&) { r.Intent.DuplicateCheckCount = 0; }, "capture-media",
     "capture_media"},
    {"assessment_of_older_projection_is_not_fresh", 5,
     [](auto& r, auto& v) {
       r.Intent.DuplicateCheckCount = 3;
       v.Dupes->ProjectionSet.Revision = 3;
     },
     "check-duplicates", "check_duplicates",
     [](const Command& cmd) { EXPECT_EQ(As<CheckDuplicatesCommand>(cmd).CheckOrdinal, 1); }},
    {"assessment_expiring_now_is_not_fresh", 5, [](auto&, auto& v) { v.Dupes->ExpiresAt = Now(); },
     "check-duplicates", "check_duplicates",
     [](const Command& cmd) { EXPECT_EQ(As<CheckDuplicatesCommand>(cmd).CheckOrdinal, 1); }},
    {"changed_search_mode_checks_again", 5, [](auto& r, auto&) { r.Intent.SkipRemoteDuplicates = true; },
     "check-duplicates", "check_duplicates"},
    {"intent_decision_forwarded", 5,
     [](auto& r, auto&) {
       r.Intent.DuplicateDecisions = {{api::TrackerID("AAA"), api::DupeDecision("accepted")},
                                      {api::TrackerID("BBB"), api::DupeDecision("ignored")},
                                      {api::TrackerID("CCC"), api::DupeDecision("accepted")}};
     },
     "decide-duplicates", "decide_duplicates",
     [](const Command& cmd) {
       const auto& c = As<DecideDuplicatesCommand>(cmd);
       ASSERT_EQ(c.Decisions.size(), 1u);
       EXPECT_EQ(c.Decisions.at(api::TrackerID("AAA")).str(), "accepted");
     }},
    {"equal_or_pending_decisions_not_forwarded", 5,
     [](auto& r, auto&) {
       r.Intent.DuplicateDecisions = {{api::TrackerID("AAA"), api::DupeDecision("ignored")},
                                      {api::TrackerID("BBB"), api::DupeDecision("pending")}};
     },
     "capture-media", "capture_media"},
    {"open_decision_with_another_tracker_eligible_goes_on", 5,
     [](auto&, auto& v) { v.Dupes->Results[0].Decision = api::DupeDecision("pending"); }, "capture-media",
     "capture_media"},
    {"all_decisions_open_waits", 5,
     [](auto&, auto& v) {
       for (auto& r : v.Dupes->Results) r.Decision = api::DupeDecision("pending");
     },
     "decide-duplicates", ""},
    {"duplicates_goal_reached", 5, noChange, "", "", nullptr, true, 0, "duplicates_decided"},
    // Media.
    {"capture_planned", 5, noChange, "capture-media", "capture_media",
     [](const Command& cmd) { EXPECT_EQ(As<CaptureMediaCommand>(cmd).Instructions.ScreenshotCount, 2); }},
    {"capture_without_instructions_stops", 5, [](auto& r, auto&) { r.Intent.Media.reset(); }, "capture-media", ""},
    {"capture_as_requested_but_failed", 6, [](auto&, auto& v) { v.Media->Status = api::StageStatusFailed; },
     "capture-media", ""},
    {"media_goal_reached", 6, noChange, "", "", nullptr, true, 0, "media_ready"},
    {"hdr_without_targets_needs_a_selection", 6,
     [](auto& r, auto&) { r.Intent.HDRAnalysis = api::HDRAnalysisRequest{}; }, "hdr-selection-required", ""},
    {"image_requirements_planned", 6, [](auto&, auto& v) { v.Media->ImageRequirementsPrepared = false; },
     "prepare-image-requirements", "upload_media_images",
     [](const Command& cmd) {
       const auto& c = As<UploadMediaImagesCommand>(cmd);
       EXPECT_EQ(c.Media.ID.str(), "media_1");
       EXPECT_EQ(c.Media.Revision, 7u);
       EXPECT_FALSE(c.Retry);
       EXPECT_TRUE(c.Host.empty());
     }},
    {"hosting_now_requested_after_skip", 6, [](auto&, auto& v) { v.Media->ImageHostUploadSkipped = true; },
     "prepare-image-requirements", "upload_media_images"},
    // Descriptions.
    {"descriptions_planned", 6, noChange, "generate-descriptions", "generate_descriptions"},
    {"descriptions_without_instructions_stop", 6, [](auto& r, auto&) { r.Intent.Descriptions.reset(); },
     "generate-descriptions", ""},
    {"descriptions_goal_reached", 7, noChange, "", "", nullptr, true, 0, "descriptions_ready"},
    // Dry run and upload.
    {"explicit_dry_run", 7, noChange, "review-uploads", "dry_run_uploads",
     [](const Command& cmd) {
       const auto& c = As<DryRunUploadsCommand>(cmd);
       EXPECT_FALSE(c.ReviewOnly);
       EXPECT_TRUE(c.NoSeed);
     }},
    {"review_for_upload_reviewed", 7, noChange, "review-uploads", "dry_run_uploads",
     [](const Command& cmd) { EXPECT_TRUE(As<DryRunUploadsCommand>(cmd).ReviewOnly); }, true, 0, "upload_reviewed"},
    {"review_for_uploaded", 7, noChange, "review-uploads", "dry_run_uploads",
     [](const Command& cmd) { EXPECT_TRUE(As<DryRunUploadsCommand>(cmd).ReviewOnly); }, true, 0, "uploaded"},
    {"dry_run_goal_reached", 8, noChange, "", ""},
    {"dry_run_below_minimum_revision_redone", 8, noChange, "review-uploads", "dry_run_uploads", nullptr, true, 11},
    {"dry_run_at_minimum_revision_kept", 8, noChange, "", "", nullptr, true, 10},
    {"upload_after_dry_run", 8, [](auto& r, auto&) { r.Intent.UploadTrackerIDs = IDs({"AAA", "BBB"}); },
     "execute-uploads", "execute_uploads",
     [](const Command& cmd) {
       const auto& c = As<ExecuteUploadsCommand>(cmd);
       EXPECT_EQ(c.TrackerIDs, std::optional(IDs({"AAA", "BBB"})));
       EXPECT_EQ(c.Interaction, api::InteractionInteractive);
     },
     true, 0, "uploaded"},
    {"partial_dry_run_uploads_its_completed_trackers", 8,
     [](auto& r, auto& v) {
       r.Intent.TrackerIDs = IDs({"AAA", "BBB", "CCC"});
       v.Selection->TrackerIDs = IDs({"AAA", "BBB", "CCC"});
       v.InputReadiness->SelectedTrackerIDs = IDs({"AAA", "BBB", "CCC"});
       v.Projections->Projections.push_back(RoadProjection("CCC"));
       v.Dupes->Results.push_back(RoadDupe("CCC"));
       v.Descriptions->TrackerResults.push_back({api::TrackerID("CCC"), api::StageStatusCompleted, ""});
       v.DryRun->TrackerIDs = IDs({"AAA", "BBB", "CCC"});
       v.DryRun->Reports = {Report("AAA", api::StageStatusCompleted), Report("BBB", api::StageStatusFailed),
                            Report("CCC", api::StageStatusCompleted)};
       v.DryRun->Status = api::StageStatusPartial;
     },
     "execute-uploads", "execute_uploads",
     [](const Command& cmd) { EXPECT_EQ(As<ExecuteUploadsCommand>(cmd).TrackerIDs, std::optional(IDs({"AAA", "CCC"}))); },
     true, 0, "uploaded"},
    {"partial_dry_run_is_redone_for_dry_run_goal", 8,
     [](auto&, auto& v) { v.DryRun->Status = api::StageStatusPartial; }, "review-uploads", "dry_run_uploads"},
};

INSTANTIATE_TEST_SUITE_P(Road, PlannerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(PlannerKeyTest, RequestKeyIsTrimmed) {
  auto request = RoadRequest();
  request.IdempotencyKey = "  k1 \t";
  auto got = planContinuationCommand(Now(), request, RoadView(0));
  ASSERT_TRUE(got.command);
  EXPECT_EQ(commandTarget(got.command->mutation())->IdempotencyKey, "k1:prepare:12");
  request.IdempotencyKey = "";
  got = planContinuationCommand(Now(), request, RoadView(0));
  EXPECT_EQ(commandTarget(got.command->mutation())->IdempotencyKey, ":prepare:12");
}

}  // namespace planner_test
}  // namespace strev::releaseworkflow
