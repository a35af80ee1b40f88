// The composite upload's pure rules: request normalisation, stage progress, the goal and
// terminal tests, the pending-action walk, tracker removal, defaults and screenshot trimming.
#include <gtest/gtest.h>

#include "releaseworkflow/composite_upload.h"
#include "road_views.h"

namespace strev::releaseworkflow {
namespace composite_rules_test {

using namespace road_views;

api::CreateReleaseWorkflowUploadRequest Request() {
  api::CreateReleaseWorkflowUploadRequest r;
  r.Source.Path = " /media//Film.2024.mkv ";
  r.Unattended = api::ReleaseWorkflowUploadUnattended{};
  r.IdempotencyKey = "k";
  return r;
}

TEST(CompositeRequestTest, TrackersAreNormalisedAndRemovalsWin) {
  auto r = Request();
  r.Trackers.Include = {api::TrackerID("b"), api::TrackerID(" A "), api::TrackerID("a"), api::TrackerID("")};
  r.Trackers.Remove = {api::TrackerID("A")};
  auto n = normalizeCompositeUploadRequest(r);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(n->session.Intent.TrackerIDs, IDs({"B"}));
  EXPECT_EQ(n->session.RemoveTrackers, IDs({"A"}));
  EXPECT_EQ(n->session.Intent.Preparation->SourcePath, "/media/Film.2024.mkv");

  r.Trackers.Include = {api::TrackerID("b"), api::TrackerID("a")};
  r.Trackers.Remove.clear();
  n = normalizeCompositeUploadRequest(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->session.Intent.TrackerIDs, IDs({"A", "B"}));
}

TEST(CompositeRequestTest, IMDbIdentifiers) {
  const std::pair<const char*, std::optional<int64_t>> rows[] = {
      {"tt0123456", 123456}, {"TT0123456", 123456}, {" tt7 ", 7}, {"", 0}, {"t", std::nullopt},
      {"tt", std::nullopt},  {"tt12x", std::nullopt},
  };
  for (const auto& [text, want] : rows) {
    api::ReleaseWorkflowUploadFacts facts;
    facts.ExternalIDs.IMDB = api::ReleaseWorkflowUploadStringID{std::string(text)};
    auto got = compositeUploadFactInstructions(nullptr, facts);
    if (!want) {
      ASSERT_FALSE(got) << text;
      EXPECT_EQ(got.error().message(), "IMDb ID is invalid");
      continue;
    }
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(got->Identity.IMDBID, want) << text;
  }
}

TEST(CompositeRequestTest, DefaultsOfTheSession) {
  auto r = Request();
  auto n = normalizeCompositeUploadRequest(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->session.Goal, api::WorkflowGoalUploaded);
  EXPECT_EQ(n->session.DuplicateDisposition.str(), "block");
  EXPECT_EQ(n->session.Intent.DuplicateCheckCount, 1);
  EXPECT_EQ(n->session.Intent.Interaction, api::InteractionUnattended);
  EXPECT_EQ(n->session.Version, 2);

  r.Unattended->Confirm = true;
  r.Duplicates.CheckCount = 2;
  r.Execution.Mode = api::ReleaseWorkflowUploadMode("debug");
  r.Media.Screenshots.Count = 4;
  n = normalizeCompositeUploadRequest(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->session.Goal, api::WorkflowGoalDryRun);
  EXPECT_EQ(n->session.DuplicateDisposition.str(), "ask");
  EXPECT_EQ(n->session.Intent.DuplicateCheckCount, 2);
  EXPECT_EQ(n->session.Intent.Interaction, api::InteractionUnattendedConfirm);
  // A count without included trackers: the description options and the session keep it.
  EXPECT_TRUE(n->session.Intent.ProjectionInstructions.empty());
  EXPECT_EQ(n->session.Intent.Descriptions->Options.Screens, 4);
  EXPECT_EQ(n->session.RequestedScreenshotCount, std::optional<int64_t>(4));

  // The key takes no part in the fingerprint.
  auto keyed = Request();
  keyed.IdempotencyKey = "other";
  EXPECT_EQ(normalizeCompositeUploadRequest(keyed)->session.RequestFingerprint,
            normalizeCompositeUploadRequest(Request())->session.RequestFingerprint);
  EXPECT_EQ(compositeUploadOperationKey(" k ", 3), "k:composite:3");
}

TEST(CompositeProgressTest, StageReports) {
  api::WorkflowOperationStatus s;
  // Four stages done; the fifth reported at 250 %.
  applyCompositeStageProgress(s, "decide-duplicates", api::StageStatusRunning, 250, RoadView(5));
  EXPECT_EQ(s.Completed, 500);
  EXPECT_EQ(s.Progress, 45);
  EXPECT_EQ(s.Total, 1100);
  EXPECT_EQ(s.Message, "Resolve duplicate decisions");
  EXPECT_EQ(s.Items[4].Completed, 100);

  // Only a release: one completed row, Progress 9.
  applyCompositeStageProgress(s, "project-trackers", api::StageStatusRunning, 0, RoadView(1));
  EXPECT_EQ(s.Completed, 100);
  EXPECT_EQ(s.Progress, 9);
  EXPECT_EQ(s.Items[0].Status, api::StageStatusCompleted);
  EXPECT_EQ(s.Items[1].Status, api::StageStatusRunning);
  EXPECT_EQ(s.Items[2].Status, api::StageStatusPending);

  applyCompositeStageProgress(s, "capture-media", api::StageStatusRunning, -5, RoadView(5));
  EXPECT_EQ(s.Items[5].Completed, 0);
  applyCompositeStageProgress(s, "evaluate-input-readiness", api::StageStatusRunning, 50, RoadView(0));
  EXPECT_EQ(s.Message, "Upload");
  EXPECT_EQ(s.Completed, 0);
  EXPECT_EQ(compositeCompletedStageCount(RoadView(8)), 11);
  EXPECT_EQ(compositeCompletedStageCount(RoadView(7)), 9);
  EXPECT_EQ(compositeCompletedStageCount(RoadView(6)), 8);
}

TEST(CompositeGoalTest, DryRunsCountOnlyAfterTheStart) {
  CompositeUploadSession session;
  session.Goal = api::WorkflowGoalDryRun;
  session.Intent.NoSeed = true;
  auto view = RoadView(8);  // dry run at revision 10
  EXPECT_TRUE(compositeUploadGoalReached(session, 9, view));
  EXPECT_FALSE(compositeUploadGoalReached(session, 10, view));
  session.Intent.SkipRemoteDuplicates = true;
  EXPECT_FALSE(compositeUploadGoalReached(session, 9, view));
  session.Intent.SkipRemoteDuplicates = false;
  session.Goal = api::WorkflowGoalUploaded;
  EXPECT_FALSE(compositeUploadGoalReached(session, 9, view));
  EXPECT_TRUE(compositeUploadGoalReached(session, 9, RoadView(9)));
}

TEST(CompositeGoalTest, TerminalDuplicatesAndRemovals) {
  auto view = RoadView(5);
  view.Dupes->Results[0].Decision = api::DupeDecision("accepted");
  EXPECT_FALSE(compositeUploadTerminalDuplicateResult(view));
  view.Dupes->Results[1].Decision = api::DupeDecision("accepted");
  EXPECT_TRUE(compositeUploadTerminalDuplicateResult(view));
  EXPECT_EQ(compositeUploadTerminalStatus(view), api::StageStatusCompleted);

  CompositeUploadSession session;
  session.RemoveTrackers = IDs({"AAA"});
  EXPECT_FALSE(compositeUploadAllTrackersRemoved(session, view));
  session.RemoveTrackers = IDs({"AAA", "BBB"});
  EXPECT_TRUE(compositeUploadAllTrackersRemoved(session, view));

  // Removal of a tracker not selected, or already gone from the intent, changes nothing.
  session.RemoveTrackers = IDs({"ZZZ"});
  session.Intent.TrackerIDs = IDs({"AAA", "BBB"});
  EXPECT_FALSE(compositeUploadTrackerRemovalUpdate(session, view).second);
  session.RemoveTrackers = IDs({"BBB"});
  auto [kept, changed] = compositeUploadTrackerRemovalUpdate(session, view);
  EXPECT_TRUE(changed);
  EXPECT_EQ(kept, IDs({"AAA"}));
  session.Intent.TrackerIDs = IDs({"aaa"});
  EXPECT_FALSE(compositeUploadTrackerRemovalUpdate(session, view).second);
}

TEST(CompositeGoalTest, MissingGlobalInputMessage) {
  api::InputReadinessSnapshot r;
  auto field = [](const char* key, const char* status, const char* disposition, std::vector<api::TrackerID> ids = {}) {
    api::InputReadinessFieldOutcome f;
    f.Key = key;
    f.Status = api::InputReadinessFieldStatus(status);
    f.Disposition = api::RuleDisposition(disposition);
    f.TrackerIDs = std::move(ids);
    return f;
  };
  r.Fields = {field("type", "missing", "strict"), field("category", "missing", "strict"),
              field("source", "invalid", "")};
  EXPECT_EQ(compositeMissingGlobalInputMessage(r),
            "Required input is missing or invalid: Release type, Release source. Edit the input and retry.");
  r.Fields = {field("type", "missing", "warning"), field("source", "missing", "strict", IDs({"AAA"}))};
  EXPECT_EQ(compositeMissingGlobalInputMessage(r), "Required release input is missing or invalid. Edit the input and retry.");
  EXPECT_EQ(compositeMissingGlobalInputMessage(std::nullopt),
            "Required release input is missing or invalid. Edit the input and retry.");
}

TEST(CompositePolicyTest, ScreenshotTrimmingKeepsOrderAndComparisons) {
  std::vector<api::MediaArtifact> artifacts;
  auto shot = [&](const char* id, int64_t order, const char* source = "") {
    api::MediaArtifact a = Screenshot(id, order);
    a.Source = source;
    artifacts.push_back(a);
  };
  shot("c", 0, "comparison");
  shot("s1", 1);
  shot("s2", 2);
  shot("s2b", 2);
  shot("s3", 3);
  shot("s4", 4);
  EXPECT_EQ(compositeUploadSelectedScreenshotExcess(artifacts, 4),
            (std::vector<api::PublicResourceID>{api::PublicResourceID("s4")}));
  EXPECT_EQ(compositeUploadSelectedScreenshotExcess(artifacts, 2),
            (std::vector<api::PublicResourceID>{api::PublicResourceID("s2b"), api::PublicResourceID("s3"),
                                                api::PublicResourceID("s4")}));
}

TEST(CompositePolicyTest, DefaultsFillOnlyGaps) {
  api::ReleaseWorkflowUploadTrackerProjection defaults;
  defaults.Config.Anon = true;
  defaults.Config.Channel = "x";
  defaults.Questionnaire = {{"q1", "d1"}, {"q2", "d2"}};
  api::TrackerProjectionInstructions own;
  own.TrackerConfig.Anon = false;
  own.Questionnaire = std::map<std::string, std::optional<std::string>>{{"q1", "mine"}};
  auto merged = mergeCompositeProjectionDefaults(own, defaults);
  EXPECT_EQ(merged.TrackerConfig.Anon, std::optional(false));
  EXPECT_EQ(merged.TrackerConfig.Channel, std::optional<std::string>("x"));
  EXPECT_EQ(merged.Questionnaire->at("q1"), std::optional<std::string>("mine"));
  EXPECT_EQ(merged.Questionnaire->at("q2"), std::optional<std::string>("d2"));
  EXPECT_EQ(mergeCompositeProjectionDefaults(merged, defaults), merged);
}

api::RequiredAction Pending(const char* id, const api::RequiredActionKind& kind, const char* tracker = "") {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = kind;
  a.Status = api::RequiredActionStatus("pending");
  a.TrackerID = api::TrackerID(tracker);
  return a;
}

TEST(CompositePendingActionTest, Walk) {
  CompositeUploadSession session;
  session.Intent.Interaction = api::InteractionUnattended;
  session.DuplicateDisposition = api::ReleaseWorkflowDuplicateDisposition("ask");
  auto view = RoadView(5);

  // An unattended lane action of one tracker never pauses; without a tracker it does.
  view.Continuation.RequiredActions = {Pending("auth", api::RequiredActionAuthenticateTracker, "AAA")};
  EXPECT_FALSE(compositeUploadPendingAction(session, view));
  view.Continuation.RequiredActions = {Pending("auth", api::RequiredActionAuthenticateTracker)};
  EXPECT_TRUE(compositeUploadPendingAction(session, view));

  // A duplicate review without a decision: "block" leaves it to the policy, "ask" pauses.
  view.Continuation.RequiredActions = {Pending("review", api::RequiredActionReviewDuplicates, "AAA")};
  EXPECT_TRUE(compositeUploadPendingAction(session, view));
  session.DuplicateDisposition = api::ReleaseWorkflowDuplicateDisposition("block");
  EXPECT_FALSE(compositeUploadPendingAction(session, view));
  // Decided in the intent: passed over.
  session.DuplicateDisposition = api::ReleaseWorkflowDuplicateDisposition("ask");
  session.Intent.DuplicateDecisions[api::TrackerID("AAA")] = api::DupeDecision("accepted");
  EXPECT_FALSE(compositeUploadPendingAction(session, view));
  // A review raised under the other search mode is stale.
  session.Intent.DuplicateDecisions.clear();
  session.Intent.SkipRemoteDuplicates = true;
  EXPECT_FALSE(compositeUploadPendingAction(session, view));
  // An in-client duplicate's actions never pause.
  session.Intent.SkipRemoteDuplicates = false;
  view.Dupes->Results[0].Decision = api::DupeDecision("accepted");
  view.Dupes->Results[0].Matches = {api::DupeMatchProjection{}};
  view.Dupes->Results[0].Matches[0].Reason = " In_Client ";
  EXPECT_FALSE(compositeUploadPendingAction(session, view));
}

TEST(CompositePendingActionTest, ANameConfirmationWaitsForTheDuplicates) {
  CompositeUploadSession session;
  session.Intent.Interaction = api::InteractionUnattendedConfirm;
  // One tracker whose projection asks to confirm its release name: that lane is the only one,
  // so its action holds every lane up once it may be asked.
  auto confirming = [](int stages) {
    auto view = RoadView(stages);
    view.Selection->TrackerIDs = IDs({"AAA"});
    auto projection = RoadProjection("AAA");
    api::TrackerPolicyDecision decision;
    decision.Code = "release_name_confirmation";
    decision.Decision = "confirmation_required";
    projection.PolicyDecisions = {decision};
    projection.RequiredActions = {Pending("confirm-name", api::RequiredActionProvideTrackerInput, "AAA")};
    view.Projections->Projections = {projection};
    if (view.Dupes) view.Dupes->Results = {RoadDupe("AAA")};
    view.Continuation.RequiredActions = projection.RequiredActions;
    return view;
  };
  EXPECT_FALSE(compositeUploadPendingAction(session, confirming(4)));
  auto asked = compositeUploadPendingAction(session, confirming(5));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->ID.str(), "confirm-name");
  // Another tracker-input action of the same tracker is not held back.
  auto other = confirming(4);
  other.Continuation.RequiredActions = {Pending("input", api::RequiredActionProvideTrackerInput, "AAA")};
  EXPECT_TRUE(compositeUploadPendingAction(session, other));
}

}  // namespace composite_rules_test
}  // namespace strev::releaseworkflow

namespace strev::releaseworkflow {
namespace composite_rules_test {

TEST(CompositeFeedbackTest, AnswersAreCheckedAgainstTheirAction) {
  api::RequiredAction action = Pending("a1", api::RequiredActionApproveTrackers, "AAA");
  CompositeUploadFeedbackResponse response;
  response.TrackerID = api::TrackerID("BBB");
  auto mismatch = validateCompositeFeedbackAction(action, response);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "release workflow invalid transition: feedback tracker does not match action");
  response.TrackerID = api::TrackerID("AAA");
  EXPECT_TRUE(validateCompositeFeedbackAction(action, response));  // no options: anything goes
  response.TrackerID = {};
  EXPECT_TRUE(validateCompositeFeedbackAction(Pending("a2", api::RequiredActionApproveTrackers), response));

  action.Options = {{"AAA", "A", std::nullopt}, {"BBB", "B", std::nullopt}};
  response.TrackerIDs = IDs({"AAA", "CCC"});
  auto unavailable = validateCompositeFeedbackAction(action, response);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message(), "release workflow invalid transition: feedback tracker CCC is not available");
  response.TrackerIDs.clear();
  response.SelectedValues = {"DDD"};
  auto option = validateCompositeFeedbackAction(action, response);
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().message(), "release workflow invalid transition: feedback option is not available");
}

TEST(CompositeFeedbackTest, NormalisedResponsesTakeOnlyTheirKind) {
  api::ReleaseWorkflowUploadFeedback feedback;
  feedback.Response.Kind = api::FeedbackKindTrackerApproval;
  feedback.Response.TrackerApproval = api::ReleaseWorkflowUploadTrackerApproval{};
  feedback.Response.TrackerApproval->Confirmed = true;
  feedback.Response.TrackerApproval->TrackerIDs = IDs({" bbb", "aaa", "AAA"});
  feedback.Response.DuplicateReview = api::ReleaseWorkflowUploadDuplicateReview{};
  feedback.Response.DuplicateReview->TrackerID = api::TrackerID("ZZZ");
  auto n = normalizedCompositeFeedback(feedback);
  EXPECT_TRUE(n.Confirmed);
  EXPECT_EQ(n.TrackerIDs, IDs({"AAA", "BBB"}));
  EXPECT_TRUE(n.TrackerID.empty());
}

}  // namespace composite_rules_test
}  // namespace strev::releaseworkflow
