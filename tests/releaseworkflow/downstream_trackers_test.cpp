// Which trackers reach the downstream stages, the approval gate before them, and the per-lane
// lookups of the continuation view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "engine_fixture.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/tracker_approval_stage.h"

namespace strev::releaseworkflow {
namespace downstream_trackers_test {

const Time kNow = Time::FromCivil(2026, 6, 1, 12);

api::TrackerReleaseProjection projection(std::string id, bool upload_ready = true, std::string readiness = "ready") {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(std::move(id));
  p.UploadReady = upload_ready;
  p.DupeReady = upload_ready;
  p.Readiness = api::ReadinessStatus(std::move(readiness));
  return p;
}

api::TrackerDupeAssessment result(std::string id, std::string decision = "ignored", std::string status = "completed") {
  api::TrackerDupeAssessment r;
  r.TrackerID = api::TrackerID(std::move(id));
  r.Decision = api::DupeDecision(std::move(decision));
  r.Status = api::StageStatus(std::move(status));
  return r;
}

// A workflow whose evidence is complete and fresh: trackers AAA and BBB are upload-ready and
// have settled duplicate decisions.
State evidenceState(std::string mode = "webui_controls") {
  State s;
  s.TrackerDecisionMode = TrackerDecisionMode(std::move(mode));
  auto& w = s.Workflow;
  w.ID = api::WorkflowID("wf-1");
  w.Revision = 7;
  w.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("rel"), 2};
  w.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("sel"), 3};
  w.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("proj"), 4};
  w.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("pre"), 5};
  w.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupe"), 6};

  api::TrackerReleaseProjectionSet set;
  set.ID = w.TrackerProjections->ID;
  set.Revision = 4;
  set.Preflight = w.TrackerPreflight;
  set.Projections = {projection("AAA"), projection("BBB")};
  set.Projections[0].DisplayName = "  Tracker A ";
  s.Projections[set.ID] = set;

  api::TrackerPreflightAssessment preflight;
  preflight.ID = w.TrackerPreflight->ID;
  preflight.Revision = 5;
  preflight.Status = api::StageStatusReady;
  preflight.ExpiresAt = kNow.Add(std::chrono::hours(1));
  s.Preflights[preflight.ID] = preflight;

  api::DupeAssessment dupes;
  dupes.ID = w.Dupes->ID;
  dupes.Revision = 6;
  dupes.ProjectionSet = *w.TrackerProjections;
  dupes.Selection = *w.Selection;
  dupes.InputFingerprint = api::WorkflowFingerprint("dupe-input");
  dupes.Results = {result("AAA"), result("BBB")};
  dupes.CreatedAt = kNow.Add(std::chrono::minutes(-5));
  dupes.ExpiresAt = kNow.Add(std::chrono::hours(1));
  s.Dupes[dupes.ID] = dupes;
  return s;
}

api::TrackerReleaseProjectionSet& projections(State& s) { return s.Projections.begin()->second; }
api::DupeAssessment& dupes(State& s) { return s.Dupes.begin()->second; }

// Records an approval of `approved` exactly as the approval handler would.
void approve(State& s, std::vector<api::TrackerID> approved) {
  auto candidates = trackerApprovalCandidates(s, kNow);
  ASSERT_TRUE(candidates) << candidates.error().message();
  auto input = trackerApprovalActionInput(s, candidates->TrackerIDs, candidates->Dupes);
  ASSERT_TRUE(input);
  api::TrackerApprovalSnapshot snapshot;
  snapshot.ID = api::TrackerApprovalSnapshotID("appr");
  snapshot.WorkflowID = s.Workflow.ID;
  snapshot.Revision = 8;
  snapshot.Release = *s.Workflow.Release;
  snapshot.Selection = *s.Workflow.Selection;
  snapshot.ProjectionSet = *s.Workflow.TrackerProjections;
  snapshot.Preflight = *s.Workflow.TrackerPreflight;
  snapshot.Dupes = *s.Workflow.Dupes;
  snapshot.CandidateTrackerIDs = candidates->TrackerIDs;
  snapshot.ApprovedTrackerIDs = std::move(approved);
  snapshot.InputFingerprint = *trackerApprovalFingerprint(*input, snapshot.CandidateTrackerIDs,
                                                          snapshot.ApprovedTrackerIDs);
  s.TrackerApprovals[snapshot.ID] = snapshot;
  s.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{snapshot.ID, snapshot.Revision};
}

std::vector<std::string> ids(const std::vector<api::TrackerID>& in) {
  std::vector<std::string> out;
  for (const auto& id : in) out.push_back(id.str());
  return out;
}

TEST(DownstreamEligibility, RulesInOrder) {
  struct Row {
    const char* name;
    api::TrackerReleaseProjection projection;
    std::optional<api::TrackerDupeAssessment> result;
    std::string want;
    bool debug_preparation;
  };
  auto staff = [](std::string decision, bool confirmed) {
    auto r = result("T", std::move(decision));
    r.RequiresStaffToken = true;
    r.StaffTokenConfirmed = confirmed;
    return r;
  };
  auto diagnostic = projection("T", false, "blocked");
  diagnostic.DiagnosticReady = true;
  const std::vector<Row> rows = {
      {"not upload-ready", projection("T", false), result("T"), "skipped", false},
      {"readiness not ready", projection("T", true, "blocked"), result("T"), "skipped", false},
      {"no duplicate result", projection("T"), std::nullopt, "unknown", false},
      {"pending decision", projection("T"), result("T", "pending"), "unknown", false},
      {"pending but failed", projection("T"), result("T", "pending", "failed"), "unknown", true},
      {"failed check", projection("T"), result("T", "ignored", "failed"), "skipped", true},
      {"accepted duplicate", projection("T"), result("T", "accepted"), "skipped", true},
      {"staff token unconfirmed", projection("T"), staff("ignored", false), "skipped", true},
      {"staff token, not ignored", projection("T"), staff("none", true), "skipped", true},
      {"staff token ignored and confirmed", projection("T"), staff("ignored", true), "eligible", true},
      {"settled", projection("T"), result("T", "none"), "eligible", true},
      {"diagnostic-ready only", diagnostic, result("T"), "skipped", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* r = row.result ? &*row.result : nullptr;
    EXPECT_EQ(ProjectionDownstreamEligibility(row.projection, r), row.want);
    EXPECT_EQ(ProjectionEligibleForPreparation(row.projection, r, api::WorkflowExecutionMode("normal")),
              row.want == "eligible");
    EXPECT_EQ(ProjectionEligibleForPreparation(row.projection, r, api::WorkflowExecutionDebug),
              row.debug_preparation);
  }
}

TEST(DownstreamEvidence, IncompleteOrStale) {
  struct Row {
    const char* name;
    void (*breakIt)(State&);
    std::string want;
  };
  const std::vector<Row> rows = {
      {"no duplicate reference", [](State& s) { s.Workflow.Dupes.reset(); }, "evidence is incomplete"},
      {"no selection", [](State& s) { s.Workflow.Selection.reset(); }, "evidence is incomplete"},
      {"projection set of another revision", [](State& s) { s.Workflow.TrackerProjections->Revision = 9; },
       "stale or unresolved"},
      {"set names another preflight", [](State& s) { projections(s).Preflight->Revision = 1; },
       "stale or unresolved"},
      {"set without preflight", [](State& s) { projections(s).Preflight.reset(); }, "stale or unresolved"},
      {"duplicates of another selection", [](State& s) { dupes(s).Selection.Revision = 1; },
       "stale or unresolved"},
      {"duplicates expired", [](State& s) { dupes(s).ExpiresAt = kNow; }, "stale or unresolved"},
      {"preflight expired", [](State& s) { s.Preflights.begin()->second.ExpiresAt = kNow; },
       "stale or unresolved"},
      {"preflight not ready", [](State& s) { s.Preflights.begin()->second.Status = api::StageStatusBlocked; },
       "stale or unresolved"},
      {"nothing eligible", [](State& s) { dupes(s).Results = {result("AAA", "accepted")}; },
       "stale or unresolved"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = evidenceState();
    row.breakIt(s);
    auto got = currentDownstreamEvidence(s, kNow);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
    EXPECT_NE(got.error().message().find(row.want), std::string::npos) << got.error().message();
  }
}

TEST(DownstreamEvidence, ReturnsWholeSetAndLetsDebugPastAnUnreadyPreflight) {
  auto s = evidenceState();
  dupes(s).Results = {result("AAA")};  // BBB has no result: not eligible, but still in the set
  auto got = currentDownstreamEvidence(s, kNow);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Projections.Projections.size(), 2u);

  s.Preflights.begin()->second.Status = api::StageStatusBlocked;
  EXPECT_FALSE(currentDownstreamEvidence(s, kNow));
  projections(s).ExecutionMode = api::WorkflowExecutionDebug;
  EXPECT_TRUE(currentDownstreamEvidence(s, kNow));
  EXPECT_TRUE(workflowDebugMode(s));
}

TEST(TrackerApprovalAction, RaisedOnlyInGateModeOnceEverythingIsSettled) {
  auto s = evidenceState("post_dupe_gate");
  auto got = projectedTrackerApprovalAction(s, kNow);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->Action);
  const auto& action = *got->Action;
  EXPECT_EQ(action.ID.str(), "approve-trackers-" + got->ActionInput.str().substr(0, 16));
  EXPECT_EQ(action.ID.str().size(), std::string("approve-trackers-").size() + 16);
  EXPECT_EQ(action.Kind, api::RequiredActionApproveTrackers);
  EXPECT_EQ(action.Status.str(), "pending");
  EXPECT_EQ(action.WorkflowRevision, 7);
  EXPECT_EQ(action.Prompt, "Select trackers to continue through preparation and upload.");
  ASSERT_EQ(action.Options.size(), 2u);
  EXPECT_EQ(action.Options[0].Value, "AAA");
  EXPECT_EQ(action.Options[0].Label, "Tracker A");
  EXPECT_EQ(action.Options[1].Label, "BBB");
  EXPECT_EQ(action.CreatedAt, dupes(s).CreatedAt);
  EXPECT_EQ(action.ExpiresAt, dupes(s).ExpiresAt);

  // The same evidence always yields the same id; a new duplicate input a new one.
  EXPECT_EQ(projectedTrackerApprovalAction(s, kNow)->Action->ID, action.ID);
  dupes(s).InputFingerprint = api::WorkflowFingerprint("other-input");
  EXPECT_NE(projectedTrackerApprovalAction(s, kNow)->Action->ID, action.ID);

  projections(s).ExecutionMode = api::WorkflowExecutionDebug;
  EXPECT_EQ(projectedTrackerApprovalAction(s, kNow)->Action->Prompt,
            "Select trackers to prepare and inspect. Debug mode never submits tracker uploads.");
}

TEST(TrackerApprovalAction, NoneAndNoError) {
  struct Row {
    const char* name;
    void (*change)(State&);
  };
  const std::vector<Row> rows = {
      {"empty mode means webui controls", [](State& s) { s.TrackerDecisionMode = TrackerDecisionMode(""); }},
      {"webui controls", [](State& s) { s.TrackerDecisionMode = TrackerDecisionWebUIControls; }},
      {"already approved",
       [](State& s) { s.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{{}, 1}; }},
      {"an upload-ready tracker has no duplicate result",
       [](State& s) {
         projections(s).Projections.push_back(projection("CCC"));
       }},
      {"a pending decision", [](State& s) { dupes(s).Results[1].Decision = api::DupeDecisionPending; }},
      {"stale evidence", [](State& s) { dupes(s).ExpiresAt = kNow; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = evidenceState("post_dupe_gate");
    row.change(s);
    auto got = projectedTrackerApprovalAction(s, kNow);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_FALSE(got->Action);
  }
  auto s = evidenceState("anything else");
  EXPECT_TRUE(projectedTrackerApprovalAction(s, kNow)->Action) << "an unknown mode is the gate";
}

TEST(TrackerApproval, StaleOnceTheCandidatesOrReferencesMove) {
  auto s = evidenceState("post_dupe_gate");
  approve(s, {api::TrackerID("AAA")});
  auto set = resolveDownstreamTrackerSet(s, {}, "media", kNow);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(ids(set->TrackerIDs()), std::vector<std::string>{"AAA"});
  EXPECT_EQ(set->TrackerApproval(), s.Workflow.TrackerApproval);
  EXPECT_EQ(set->AuthorityFingerprint(), s.TrackerApprovals.begin()->second.InputFingerprint);

  struct Row {
    const char* name;
    void (*change)(State&);
    std::string want;
  };
  const std::vector<Row> rows = {
      {"candidates shrink to the approved one", [](State& s) { dupes(s).Results[1].Decision =
                                                                     api::DupeDecisionAccepted; },
       "tracker approval is stale"},
      {"snapshot of another workflow", [](State& s) { s.TrackerApprovals.begin()->second.WorkflowID =
                                                          api::WorkflowID("wf-2"); },
       "tracker approval is stale"},
      {"duplicate input changed", [](State& s) { dupes(s).InputFingerprint = api::WorkflowFingerprint("x"); },
       "tracker approval fingerprint is stale"},
      {"approved list edited", [](State& s) { s.TrackerApprovals.begin()->second.ApprovedTrackerIDs.push_back(
                                                  api::TrackerID("BBB")); },
       "tracker approval fingerprint is stale"},
      {"no approval", [](State& s) { s.Workflow.TrackerApproval.reset(); }, "tracker approval is required"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto changed = s;
    row.change(changed);
    auto got = resolveDownstreamTrackerSet(changed, {}, "media", kNow);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
    EXPECT_NE(got.error().message().find(row.want), std::string::npos) << got.error().message();
  }
}

TEST(DownstreamTrackerSet, RequestedTrackers) {
  struct Row {
    const char* name;
    std::vector<std::string> requested;
    std::vector<std::string> want;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"none requested: every eligible tracker", {}, {"AAA", "BBB"}, ""},
      {"case and blanks normalised, set order kept", {" bbb", "aaa "}, {"AAA", "BBB"}, ""},
      {"blank id", {"  "}, {}, "downstream tracker ID is required"},
      {"outside authority", {"CCC"}, {}, "tracker CCC is outside current downstream authority"},
      {"same tracker twice", {"AAA", " aaa"}, {}, "tracker AAA appears more than once in the downstream selection"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = evidenceState();
    std::vector<api::TrackerID> requested;
    for (const auto& id : row.requested) requested.emplace_back(id);
    auto got = resolveDownstreamTrackerSet(s, requested, "media", kNow);
    if (!row.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
      EXPECT_NE(got.error().message().find(row.error), std::string::npos) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(ids(got->TrackerIDs()), row.want);
    EXPECT_EQ(got->Projections().Projections.size(), row.want.size());
    EXPECT_FALSE(got->TrackerApproval());
  }
}

TEST(DownstreamTrackerSet, ProjectionWrittenDifferentlyCannotBeSelectedExactly) {
  auto s = evidenceState();
  projections(s).Projections[1].TrackerID = api::TrackerID("bbb");
  dupes(s).Results[1].TrackerID = api::TrackerID("bbb");
  auto got = resolveDownstreamTrackerSet(s, {api::TrackerID("BBB")}, "media", kNow);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().Is(ErrInvalidTransition));
  EXPECT_EQ(got.error().message(), "downstream tracker selection could not be resolved exactly");
}

TEST(DownstreamTrackerSet, ImageHostFailuresDropTrackersForDescriptionsAndUpload) {
  auto failure = [](std::string tracker, std::string code) {
    api::WorkflowFailure f;
    f.TrackerID = api::TrackerID(std::move(tracker));
    f.Failure.Operation = api::OperationKind("image_hosting");
    f.Failure.Code = api::OperationFailureCode(std::move(code));
    return f;
  };
  auto withMedia = [](std::vector<api::WorkflowFailure> failures, bool skipped) {
    auto s = evidenceState();
    api::MediaArtifactSet media;
    media.ID = api::MediaArtifactSetID("media");
    media.Revision = 2;
    media.ImageHostUploadSkipped = skipped;
    media.Failures = std::move(failures);
    s.Media[media.ID] = media;
    s.Workflow.Media = api::MediaArtifactSetRef{media.ID, 2};
    return s;
  };

  auto one = withMedia({failure("bbb ", "upload_failed")}, false);
  EXPECT_EQ(ids(resolveDownstreamTrackerSet(one, {}, "descriptions", kNow)->TrackerIDs()),
            std::vector<std::string>{"AAA"});
  EXPECT_EQ(ids(resolveDownstreamTrackerSet(one, {}, "media", kNow)->TrackerIDs()),
            (std::vector<std::string>{"AAA", "BBB"}))
      << "only descriptions and upload drop failed image hosting";
  auto outside = resolveDownstreamTrackerSet(one, {api::TrackerID("BBB")}, "upload", kNow);
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().message().find("tracker BBB is outside"), std::string::npos);

  auto all = withMedia({failure("BBB", "upload_failed"), failure("AAA", "upload_failed")}, false);
  auto got = resolveDownstreamTrackerSet(all, {}, "upload", kNow);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
  EXPECT_NE(got.error().message().find("image hosting failed for every downstream tracker (AAA, BBB)"),
            std::string::npos)
      << got.error().message();

  // After the user skipped image hosting only an unknown outcome still counts.
  auto skipped = withMedia({failure("AAA", "upload_failed"), failure("BBB", "unknown_submission_outcome")}, true);
  EXPECT_EQ(ids(resolveDownstreamTrackerSet(skipped, {}, "upload", kNow)->TrackerIDs()),
            std::vector<std::string>{"AAA"});

  auto untracked = withMedia({failure("", "upload_failed")}, false);
  EXPECT_EQ(resolveDownstreamTrackerSet(untracked, {}, "upload", kNow)->TrackerIDs().size(), 2u);

  auto stale = withMedia({}, false);
  stale.Workflow.Media->Revision = 3;
  auto stale_got = resolveDownstreamTrackerSet(stale, {}, "upload", kNow);
  ASSERT_FALSE(stale_got);
  EXPECT_NE(stale_got.error().message().find("retained media is stale"), std::string::npos);
}

TEST(DownstreamTrackerSet, AuthorityFingerprintFollowsModeAndCandidates) {
  auto s = evidenceState();
  auto first = resolveDownstreamTrackerSet(s, {}, "media", kNow)->AuthorityFingerprint();
  EXPECT_EQ(resolveDownstreamTrackerSet(s, {api::TrackerID("AAA")}, "media", kNow)->AuthorityFingerprint(), first)
      << "the requested subset is not part of the authority";
  s.TrackerDecisionMode = TrackerDecisionMode("");
  EXPECT_EQ(resolveDownstreamTrackerSet(s, {}, "media", kNow)->AuthorityFingerprint(), first);
  dupes(s).Results[1].Decision = api::DupeDecisionAccepted;
  EXPECT_NE(resolveDownstreamTrackerSet(s, {}, "media", kNow)->AuthorityFingerprint(), first);
}

TEST(LaneLookups, DescriptionResultsLaterPassesWin) {
  api::DescriptionSet set;
  api::RenderedDescription rendered;
  rendered.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB"), api::TrackerID("CCC")};
  set.Descriptions = {rendered};
  api::WorkflowFailure failed;
  failed.TrackerID = api::TrackerID("BBB");
  failed.Failure.Message = "  render failed \n";
  api::WorkflowFailure general;
  general.Failure.Message = "not a tracker's";
  set.Failures = {failed, general};
  set.TrackerResults = {{api::TrackerID("CCC"), api::StageStatusSkipped, "no template"}};

  auto got = DescriptionResultsByTracker(set);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[api::TrackerID("AAA")].Status, api::StageStatusCompleted);
  EXPECT_EQ(got[api::TrackerID("BBB")].Status, api::StageStatusFailed);
  EXPECT_EQ(got[api::TrackerID("BBB")].Message, "render failed");
  EXPECT_EQ(got[api::TrackerID("CCC")].Status, api::StageStatusSkipped);
  EXPECT_EQ(got[api::TrackerID("CCC")].Message, "no template");
}

TEST(LaneLookups, BlockingPolicyMessage) {
  auto p = projection("AAA");
  EXPECT_EQ(TrackerBlockingPolicyMessage(p), "");
  api::TrackerPolicyDecision advisory;
  advisory.Message = "advisory only";
  api::TrackerPolicyDecision blank;
  blank.Blocking = true;
  blank.Message = "   ";
  api::TrackerPolicyDecision blocking;
  blocking.Blocking = true;
  blocking.Message = " Resolution is not allowed. ";
  p.PolicyDecisions = {advisory, blank, blocking};
  EXPECT_EQ(TrackerBlockingPolicyMessage(p), "Resolution is not allowed.");
}

TEST(LaneLookups, DescriptionAndDryRunEligibility) {
  auto needs = projection("AAA");
  needs.Artifacts.Description = true;
  auto without = projection("AAA");
  auto desc = [](std::string status) { return api::DescriptionTrackerResult{api::TrackerID("AAA"),
                                                                           api::StageStatus(std::move(status)), ""}; };
  struct DescRow {
    const api::TrackerReleaseProjection* projection;
    std::optional<api::DescriptionTrackerResult> result;
    LaneEligibility want;
  };
  const std::vector<DescRow> desc_rows = {
      {&without, std::nullopt, {"eligible", ""}},
      {&needs, std::nullopt, {"skipped", "description_failed"}},
      {&needs, desc("skipped"), {"skipped", "description_skipped"}},
      {&needs, desc("completed"), {"eligible", ""}},
      {&needs, desc("failed"), {"skipped", "description_failed"}},
  };
  for (const auto& row : desc_rows) {
    EXPECT_EQ(TrackerDescriptionEligibility(*row.projection, row.result ? &*row.result : nullptr), row.want);
  }

  EXPECT_EQ(TrackerDryRunEligibility(nullptr), (LaneEligibility{"unknown", ""}));
  const std::vector<std::pair<std::string, LaneEligibility>> dry_rows = {
      {"skipped", {"skipped", "upload_preparation_skipped"}},
      {"blocked", {"skipped", "not_ready"}},
      {"ready", {"eligible", ""}},
      {"executed", {"eligible", ""}},
      {"completed", {"eligible", ""}},
      {"failed", {"skipped", "upload_preparation_failed"}},
  };
  for (const auto& [status, want] : dry_rows) {
    api::TrackerDryRunReport report;
    report.Status = api::StageStatus(status);
    EXPECT_EQ(TrackerDryRunEligibility(&report), want) << status;
  }
}

// The continuation view offers the gate's action, which is never stored on the workflow.
TEST(TrackerApprovalAction, TheContinuationViewOffersIt) {
  State s = evidenceState("post_dupe_gate");
  api::ReleaseWorkflowCurrent current;
  current.Workflow = s.Workflow;
  auto view = projectWorkflowContinuationForState(&s, kNow, current);
  ASSERT_EQ(view.RequiredActions.size(), 1u);
  EXPECT_EQ(view.RequiredActions[0].Kind, api::RequiredActionApproveTrackers);
  EXPECT_EQ(view.RequiredActions[0].ID, projectedTrackerApprovalAction(s, kNow)->Action->ID);
  // Already listed: not twice. Without a state (or in the other mode): not at all.
  current.Workflow.RequiredActions = view.RequiredActions;
  EXPECT_EQ(projectWorkflowContinuationForState(&s, kNow, current).RequiredActions.size(), 1u);
  current.Workflow.RequiredActions.clear();
  EXPECT_TRUE(projectWorkflowContinuationForState(nullptr, kNow, current).RequiredActions.empty());
  State webui = evidenceState();
  EXPECT_TRUE(projectWorkflowContinuationForState(&webui, kNow, current).RequiredActions.empty());
}

// ---- the approval handler ----

class ApproveTrackersTest : public testing::EngineTest {
 protected:
  Result<api::ReleaseWorkflowCurrent> Approve(State& s, std::vector<std::string> trackers,
                                              std::function<void(api::TrackerApproval&)> change = {}) {
    auto projected = projectedTrackerApprovalAction(s, kNow);
    api::TrackerApproval approval;
    if (projected && projected->Action) approval.ActionID = projected->Action->ID;
    if (s.Workflow.Dupes) approval.Dupes = *s.Workflow.Dupes;
    approval.InputFingerprint = dupes(s).InputFingerprint;
    for (auto& t : trackers) approval.TrackerIDs.push_back(api::TrackerID(t));
    if (change) change(approval);
    ApproveTrackersCommand command;
    command.Approval = approval;
    StageCall call{*module_, ctx_, testing::kOwner, s, s.Workflow.Revision + 1, kNow};
    return approveTrackers(call, command);
  }
  std::unique_ptr<Module> module_ = NewModule();
};

TEST_F(ApproveTrackersTest, RecordsTheApprovedCandidatesInProjectionOrder) {
  State s = evidenceState("post_dupe_gate");
  s.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media"), 6};
  s.Workflow.Status = api::WorkflowStatusBlocked;
  s.Workflow.RequiredActions.resize(1);
  auto got = Approve(s, {" bbb", "AAA"});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->TrackerApproval);
  const auto& snapshot = *got->TrackerApproval;
  EXPECT_EQ(ids(snapshot.ApprovedTrackerIDs), (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(ids(snapshot.CandidateTrackerIDs), (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(snapshot.Revision, 8u);
  EXPECT_EQ(s.Workflow.TrackerApproval->ID, snapshot.ID);
  EXPECT_FALSE(s.Workflow.Media);
  EXPECT_TRUE(s.Workflow.RequiredActions.empty());
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
  // The resolver accepts what the handler recorded, for the approved trackers only.
  auto set = resolveDownstreamTrackerSet(s, {}, "media", kNow);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(ids(set->TrackerIDs()), (std::vector<std::string>{"AAA", "BBB"}));

  // Answered once: the action is gone, a second answer is stale.
  got = Approve(s, {"AAA"}, [](api::TrackerApproval& a) { a.ActionID = api::RequiredActionID("approve-trackers-x"); });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrRevisionConflict));
}

// An effect whose outcome is unknown is not answered by the approval: its open reconcile
// action and the failure that stands for it stay, and keep the workflow blocked.
TEST_F(ApproveTrackersTest, KeepsOpenReconcileActionsAndTheirFailures) {
  State s = evidenceState("post_dupe_gate");
  auto action = [](std::string id, api::RequiredActionKind kind, std::string status) {
    api::RequiredAction a;
    a.ID = api::RequiredActionID(std::move(id));
    a.Kind = std::move(kind);
    a.Status = api::RequiredActionStatus(std::move(status));
    a.TrackerID = api::TrackerID("AAA");
    a.EffectKind = api::EffectKindTrackerSubmission;
    a.EffectScopeID = "AAA";
    return a;
  };
  auto failure = [](std::string tracker, api::OperationFailureCode code, api::OperationKind operation) {
    api::WorkflowFailure f;
    f.TrackerID = api::TrackerID(std::move(tracker));
    f.Failure.Code = std::move(code);
    f.Failure.Operation = std::move(operation);
    return f;
  };
  s.Workflow.RequiredActions = {action("review", api::RequiredActionReviewDuplicates, "pending"),
                                action("open", api::RequiredActionReconcileSubmission, "pending"),
                                action("settled", api::RequiredActionReconcileSubmission, "resolved")};
  const api::WorkflowFailure unknown =
      failure("AAA", api::FailureUnknownSubmissionOutcome, api::OperationKindUploadExecute);
  s.Workflow.Failures = {failure("BBB", api::FailureUnknownSubmissionOutcome, api::OperationKindUploadExecute),
                         unknown, failure("AAA", api::OperationFailureCode("internal"), api::OperationKindUploadExecute)};
  s.Workflow.Status = api::WorkflowStatusBlocked;

  auto got = Approve(s, {"AAA"});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  EXPECT_EQ(s.Workflow.RequiredActions[0].ID.str(), "open");
  EXPECT_EQ(s.Workflow.Failures, std::vector<api::WorkflowFailure>{unknown});
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
}

TEST_F(ApproveTrackersTest, RefusedAnswers) {
  struct Case {
    std::string name;
    std::string mode;
    std::vector<std::string> trackers;
    std::function<void(api::TrackerApproval&)> change;
    std::string want;
    bool conflict;
  };
  const std::vector<Case> cases = {
      {"no gate in webui mode", "webui_controls", {"AAA"}, {},
       "release workflow invalid transition: tracker approval is unavailable for this workflow", false},
      {"other action", "post_dupe_gate", {"AAA"},
       [](api::TrackerApproval& a) { a.ActionID = api::RequiredActionID("approve-trackers-0"); },
       "release workflow revision conflict: tracker approval action is stale", true},
      {"other duplicate input", "post_dupe_gate", {"AAA"},
       [](api::TrackerApproval& a) { a.InputFingerprint = api::WorkflowFingerprint("x"); },
       "release workflow revision conflict: tracker approval action is stale", true},
      {"other assessment revision", "post_dupe_gate", {"AAA"}, [](api::TrackerApproval& a) { a.Dupes.Revision = 5; },
       "release workflow revision conflict: tracker approval action is stale", true},
      {"blank id", "post_dupe_gate", {" "}, {}, "release workflow invalid transition: tracker approval ID is required",
       false},
      {"repeated id", "post_dupe_gate", {"AAA", "aaa"}, {},
       "release workflow invalid transition: tracker approval contains duplicate tracker AAA", false},
      {"not a candidate", "post_dupe_gate", {"CCC"}, {},
       "release workflow invalid transition: tracker CCC is not an approval candidate", false},
      {"nothing approved", "post_dupe_gate", {}, {},
       "release workflow invalid transition: tracker approval requires at least one tracker", false},
  };
  for (const auto& c : cases) {
    State s = evidenceState(c.mode);
    auto got = Approve(s, c.trackers, c.change);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_EQ(got.error().Is(ErrRevisionConflict), c.conflict) << c.name;
    EXPECT_FALSE(s.Workflow.TrackerApproval) << c.name;
  }
}

}  // namespace downstream_trackers_test
}  // namespace strev::releaseworkflow
