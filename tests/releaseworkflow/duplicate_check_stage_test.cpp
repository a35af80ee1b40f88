// The "check_duplicates" command through the engine over a real database file: what the
// builder is asked, what is published and retained, which workflow states refuse the check
// (leaving the stored row untouched), and how strict duplicates drop their tracker's actions.
#include <gtest/gtest.h>

#include "duplicate_stage_fixture.h"
#include "engine_fixture.h"
#include "releaseworkflow/dupe_publication.h"
#include "base/crypto.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace duplicate_check_stage_test {

using namespace dupe_stage_testing;
using testing::kOwner;

using CheckDuplicatesTest = DupeStageTest;

TEST_F(CheckDuplicatesTest, PublishesTheBuiltAssessmentAndRetainsItsEvidence) {
  auto builder = std::make_shared<ScriptedDupeBuilder>();
  auto module = NewModule({WithDupeAssessmentBuilder(builder)});
  const api::WorkflowID id = Seed(*module, [](State& s) {
    // What an earlier road left behind: all of it depends on the new assessment.
    testing::SetRoadRefs(s.Workflow);
    s.Workflow.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("release_1"), s.Workflow.Revision};
    s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{kProjectionsID, s.Workflow.Revision};
    s.Workflow.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_1"), s.Workflow.Revision};
    s.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("approval_1"), 1};
    s.Workflow.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 1};
    s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
    s.Workflow.Status = api::WorkflowStatusCompleted;
    PendingDuplicateReuse reuse;
    reuse.Assessment = api::DupeAssessmentRef{api::DupeAssessmentID("gone"), 1};
    reuse.MetadataRefresh = true;
    s.PendingDuplicateReuse = reuse;
  });
  const api::WorkflowRevision before = Stored(id).Workflow.Revision;

  auto got = Check(*module, id, /*ordinal=*/0, /*skip_remote=*/true);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->Dupes);
  const api::DupeAssessment& published = *got->Dupes;

  ASSERT_TRUE(asked_);
  EXPECT_EQ(asked_->Release, kReleaseRef);
  EXPECT_EQ(asked_->Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_TRUE(asked_->Skip);
  EXPECT_EQ(builder->builds, 1);
  EXPECT_EQ(builder->skip_remote_seen, true);

  EXPECT_EQ(published.CheckOrdinal, 1);
  EXPECT_TRUE(published.SkipRemote);
  EXPECT_EQ(published.Revision, before + 1);
  EXPECT_EQ(published.WorkflowID, id);
  EXPECT_EQ(published.ReleaseRef, kReleaseRef);
  EXPECT_EQ(published.ProjectionSet.ID, kProjectionsID);
  EXPECT_EQ(published.Preflight->ID, kPreflightID);
  EXPECT_EQ(published.Status, api::StageStatusCompleted);
  EXPECT_EQ(published.CreatedAt, Now());
  EXPECT_EQ(published.ExpiresAt, Now().Add(std::chrono::minutes(45)));

  const State stored = Stored(id);
  ASSERT_TRUE(stored.Workflow.Dupes);
  EXPECT_EQ(stored.Workflow.Dupes->ID, published.ID);
  EXPECT_EQ(stored.Dupes.at(published.ID), published);
  EXPECT_FALSE(stored.Workflow.TrackerApproval);
  EXPECT_FALSE(stored.Workflow.Media);
  EXPECT_FALSE(stored.Workflow.Descriptions);
  EXPECT_FALSE(stored.Workflow.DryRun);
  EXPECT_FALSE(stored.Workflow.UploadResult);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_FALSE(stored.PendingDuplicateReuse);

  // The evidence lives exactly as long as the assessment.
  const std::string resource = "dupe:" + published.ID.str();
  EXPECT_EQ(EvidenceTag(private_->Get(kOwner, id, resource, published.ExpiresAt.Add(-std::chrono::seconds(1)))), "built");
  EXPECT_FALSE(private_->Get(kOwner, id, resource, published.ExpiresAt));
}

TEST_F(CheckDuplicatesTest, TheOrdinalAndSkipFlagTellChecksApart) {
  auto module = NewModule({WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>())});
  const api::WorkflowID id = Seed(*module);
  auto fingerprint = [&](uint8_t ordinal, bool skip) {
    auto got = Check(*module, id, ordinal, skip);
    EXPECT_TRUE(got) << got.error().message();
    return got && got->Dupes ? got->Dupes->InputFingerprint.str() : std::string();
  };
  const std::string zero = fingerprint(0, false);
  EXPECT_EQ(fingerprint(1, false), zero);
  EXPECT_NE(fingerprint(2, false), zero);
  EXPECT_NE(fingerprint(1, true), zero);
  EXPECT_NE(zero, std::string(64, 'b'));
  // Stored assessments are compared by this value, so its encoding is fixed: the builder's
  // fingerprint, the ordinal as a number and the flag, under their own names.
  EXPECT_EQ(zero, Sha256Hex("{\"BuilderFingerprint\":\"" + std::string(64, 'b') +
                            "\",\"CheckOrdinal\":1,\"SkipRemote\":false}"));
}

// Only the results' failures reach the workflow (those of the projection set are the projection
// stage's), and an assessment in which every search failed is "failed" without blocking the
// workflow.
TEST_F(CheckDuplicatesTest, TheResultsFailuresAreTheWorkflowsFailures) {
  auto failure = [](std::string code, std::string tracker) {
    api::WorkflowFailure f;
    f.Failure.Code = api::OperationFailureCode(std::move(code));
    f.Failure.Operation = api::OperationKindDuplicateCheck;
    f.Failure.Message = "tracker search failed";
    f.Failure.Recovery = api::OperationRecovery("retry");
    f.TrackerID = api::TrackerID(std::move(tracker));
    return f;
  };
  auto builder = std::make_shared<ScriptedDupeBuilder>();
  builder->script = [&](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
    BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
    for (auto& r : built.Assessment.Results) {
      r.Decision = api::DupeDecisionSkipped;
      r.Status = api::StageStatusFailed;
      r.Failures = {failure("search_failed", r.TrackerID.str())};
    }
    return Result<BuiltDupeAssessment>(built);
  };
  auto module = NewModule({WithDupeAssessmentBuilder(builder)});
  const api::WorkflowID id = Seed(*module, [&](State& s) { ProjectionsOf(s).Failures = {failure("projection", "AAA")}; });

  auto got = Check(*module, id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Dupes->Status, api::StageStatusFailed);
  const State stored = Stored(id);
  EXPECT_EQ(stored.Workflow.Failures,
            (std::vector<api::WorkflowFailure>{failure("search_failed", "AAA"), failure("search_failed", "BBB")}));
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusActive);
}

// Every refusal names its condition, carries its sentinel and leaves the stored row as it was.
TEST_F(CheckDuplicatesTest, RefusalsLeaveTheStoredWorkflowUntouched) {
  const std::string invalid = "release workflow invalid transition: ";
  const std::string stale = invalid + "duplicate assessment dependencies are stale or not ready";
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    std::string want;
    bool transition = true;
    std::function<void(ScriptedDupeBuilder&, std::string&)> script = {};
  };
  auto lose_second_result = [](ScriptedDupeBuilder& b, std::string&) {
    b.script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
      BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
      built.Assessment.Results.pop_back();
      return Result<BuiltDupeAssessment>(built);
    };
  };
  const std::vector<Case> cases = {
      {"no projections", [](State& s) { s.Workflow.TrackerProjections.reset(); s.Workflow.TrackerPreflight.reset(); },
       invalid + "finalized tracker projections and preflight are required"},
      {"no preflight", [](State& s) { s.Workflow.TrackerPreflight.reset(); },
       invalid + "finalized tracker projections and preflight are required"},
      {"projection set missing", [](State& s) { s.Projections.clear(); }, stale},
      {"preflight missing", [](State& s) { s.Preflights.clear(); }, stale},
      {"set bound to no preflight", [](State& s) { ProjectionsOf(s).Preflight.reset(); }, stale},
      {"set bound to another preflight revision", [](State& s) { ProjectionsOf(s).Preflight->Revision += 1; }, stale},
      {"set not ready", [](State& s) { ProjectionsOf(s).Status = api::StageStatusBlocked; }, stale},
      {"preflight not ready", [](State& s) { PreflightOf(s).Status = api::StageStatusBlocked; }, stale},
      {"preflight expires now", [this](State& s) { PreflightOf(s).ExpiresAt = Now(); }, stale},
      {"debug set with nothing eligible",
       [](State& s) {
         ProjectionsOf(s).ExecutionMode = api::WorkflowExecutionDebug;
         ProjectionsOf(s).Status = api::StageStatusBlocked;
         for (auto& p : ProjectionsOf(s).Projections) p.DupeReady = false;
       },
       stale},
      {"subject unresolved", {}, "release workflow resolve duplicate subject: release gone", false,
       [](ScriptedDupeBuilder&, std::string& subject_error) { subject_error = "release gone"; }},
      {"builder failed", {}, "release workflow build duplicate assessment: tracker search timed out", false,
       [](ScriptedDupeBuilder& b, std::string&) {
         b.script = [](const auto&, const Time&, const DuplicateAssessmentReuse*) -> Result<BuiltDupeAssessment> {
           return Errorf("tracker search timed out");
         };
       }},
      {"a result missing", {},
       "release workflow build duplicate assessment: duplicate assessment must return one result per projection", false,
       lose_second_result},
      {"a result for another tracker", {},
       "release workflow build duplicate assessment: duplicate assessment omitted tracker BBB", false,
       [](ScriptedDupeBuilder& b, std::string&) {
         b.script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
           BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
           built.Assessment.Results[1].TrackerID = api::TrackerID("CCC");
           return Result<BuiltDupeAssessment>(built);
         };
       }},
      {"a result under another name", {},
       "release workflow build duplicate assessment: duplicate assessment lineage mismatch for tracker AAA", false,
       [](ScriptedDupeBuilder& b, std::string&) {
         b.script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
           BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
           built.Assessment.Results[0].UploadReleaseName += ".PROPER";
           return Result<BuiltDupeAssessment>(built);
         };
       }},
      {"a result of an older projection", {},
       "release workflow build duplicate assessment: duplicate assessment lineage mismatch for tracker BBB", false,
       [](ScriptedDupeBuilder& b, std::string&) {
         b.script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
           BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
           built.Assessment.Results[1].ProjectionFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
           return Result<BuiltDupeAssessment>(built);
         };
       }},
  };
  for (const auto& c : cases) {
    auto builder = std::make_shared<ScriptedDupeBuilder>();
    subject_error_.clear();
    if (c.script) c.script(*builder, subject_error_);
    auto module = NewModule({WithDupeAssessmentBuilder(builder)});
    const api::WorkflowID id = Seed(*module, c.change);
    const std::string row = Row(id);
    auto got = Check(*module, id);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.transition) << c.name;
    EXPECT_EQ(Row(id), row) << c.name;
  }

  // Without a builder nothing else is looked at.
  auto module = NewModule();
  const api::WorkflowID id = Seed(*module, [](State& s) { s.Workflow.TrackerProjections.reset(); });
  const std::string row = Row(id);
  auto got = Check(*module, id);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), invalid + "duplicate assessment builder is unavailable");
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
  EXPECT_EQ(Row(id), row);
}

// In "debug" mode a set that is not ready may still be checked when one projection is only
// diagnostic-ready; the published assessment follows the preflight rule of publication.
TEST_F(CheckDuplicatesTest, DebugModeChecksDiagnosticProjections) {
  auto module = NewModule({WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>())});
  const api::WorkflowID id = Seed(*module, [](State& s) {
    auto& set = ProjectionsOf(s);
    set.ExecutionMode = api::WorkflowExecutionDebug;
    set.Status = api::StageStatusBlocked;
    for (auto& p : set.Projections) {
      p.Readiness = api::ReadinessStatus("blocked");
      p.DupeReady = false;
      p.UploadReady = false;
    }
    set.Projections[1].DiagnosticReady = true;
    PreflightOf(s).Status = api::StageStatusBlocked;
  });
  auto got = Check(*module, id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->Dupes);
}

// An accepted result whose match is already in the torrent client takes every action of its
// tracker off the workflow's list, those of the projection set included; the result keeps its
// own. Actions are stamped for this revision.
TEST_F(CheckDuplicatesTest, StrictDuplicatesAskNothingOfTheUser) {
  auto builder = std::make_shared<ScriptedDupeBuilder>();
  const Time resolved_expiry = Now().Add(std::chrono::minutes(5));
  builder->script = [&](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
    BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
    auto& strict = built.Assessment.Results[0];  // AAA
    strict.Decision = api::DupeDecisionAccepted;
    strict.Matches = {MatchBecause("  In_CLIENT ")};
    api::RequiredAction kept;
    kept.ID = api::RequiredActionID("kept-id");
    kept.Kind = api::RequiredActionKind("provide_tracker_input");
    kept.Status = api::RequiredActionStatus("resolved");
    kept.ExpiresAt = resolved_expiry;
    strict.RequiredActions = {kept};
    auto& ignored = built.Assessment.Results[1];  // BBB: the same match, but ignored
    MakePending(ignored);
    ignored.Matches = {MatchBecause("in_client")};
    return Result<BuiltDupeAssessment>(built);
  };
  auto module = NewModule({WithDupeAssessmentBuilder(builder)});
  const api::WorkflowID id = Seed(*module, [](State& s) {
    auto action = [](std::string id, std::string tracker) {
      api::RequiredAction a;
      a.ID = api::RequiredActionID(std::move(id));
      a.Kind = api::RequiredActionKind("provide_tracker_input");
      a.Status = api::RequiredActionStatusPending;
      a.TrackerID = api::TrackerID(std::move(tracker));
      return a;
    };
    ProjectionsOf(s).RequiredActions = {action("set-aaa", "AAA"), action("set-bbb", "BBB"), action("set-all", "")};
  });
  const api::WorkflowRevision revision = Stored(id).Workflow.Revision + 1;

  auto got = Check(*module, id);
  ASSERT_TRUE(got) << got.error().message();
  const api::DupeAssessment& published = *got->Dupes;
  EXPECT_EQ(published.Status, api::StageStatusBlocked);
  EXPECT_TRUE(strictDuplicateForTracker(&published, api::TrackerID("AAA")));
  EXPECT_FALSE(strictDuplicateForTracker(&published, api::TrackerID("BBB")));

  const api::RequiredAction& kept = published.Results[0].RequiredActions.at(0);
  EXPECT_EQ(kept.ID.str(), "kept-id");
  EXPECT_EQ(kept.ExpiresAt, resolved_expiry);
  EXPECT_EQ(kept.Status, api::RequiredActionStatusPending);
  EXPECT_EQ(kept.WorkflowRevision, revision);
  EXPECT_EQ(kept.TrackerID.str(), "AAA");
  const api::RequiredAction& review = published.Results[1].RequiredActions.at(0);
  EXPECT_FALSE(review.ID.empty());
  EXPECT_EQ(review.ExpiresAt, published.Results[1].FreshUntil);
  EXPECT_EQ(review.CreatedAt, Now());

  std::vector<std::string> listed;
  for (const auto& a : Stored(id).Workflow.RequiredActions) listed.push_back(a.ID.str());
  EXPECT_EQ(listed, (std::vector<std::string>{"set-bbb", "set-all", review.ID.str()}));
  EXPECT_EQ(Stored(id).Workflow.Status, api::WorkflowStatusBlocked);
}

TEST(StrictDuplicateForTracker, OnlyAnAcceptedInClientResultOfThatTracker) {
  api::DupeAssessment a;
  api::TrackerDupeAssessment r;
  r.TrackerID = api::TrackerID("AAA");
  r.Decision = api::DupeDecisionAccepted;
  r.Matches = {MatchBecause("same_slot"), MatchBecause("\tin_client\n")};
  a.Results = {r};
  struct Case {
    const api::DupeAssessment* assessment;
    std::string tracker;
    bool want;
  };
  api::DupeAssessment ignored = a;
  ignored.Results[0].Decision = api::DupeDecisionIgnored;
  api::DupeAssessment elsewhere = a;
  elsewhere.Results[0].Matches = {MatchBecause("same_slot")};
  const std::vector<Case> cases = {
      {&a, "AAA", true},   {&a, "aaa", false},       {&a, "", false},         {nullptr, "AAA", false},
      {&a, "BBB", false},  {&ignored, "AAA", false}, {&elsewhere, "AAA", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strictDuplicateForTracker(c.assessment, api::TrackerID(c.tracker)), c.want) << &c - cases.data();
  }
}

// An earlier assessment staged for reuse is handed to a builder that can build on it, with its
// retained evidence; a builder without that capability builds afresh. Either way the staged
// reuse is gone afterwards, and a build without evidence retains nothing.
TEST_F(CheckDuplicatesTest, BuildsOnAStagedAssessmentWhenTheBuilderCan) {
  auto stage_reuse = [this](Module& module, const api::WorkflowID& id) {
    auto first = Check(module, id);
    ASSERT_TRUE(first) << first.error().message();
    State s = Stored(id);
    PendingDuplicateReuse reuse;
    reuse.Assessment = *s.Workflow.Dupes;
    reuse.QuestionnaireOnly = true;
    reuse.InvalidatedTrackers = {api::TrackerID("BBB")};
    s.PendingDuplicateReuse = reuse;
    s.Workflow.Revision += 1;
    Overwrite(s);
  };

  auto incremental = std::make_shared<IncrementalScriptedDupeBuilder>();
  auto module = NewModule({WithDupeAssessmentBuilder(incremental)});
  const api::WorkflowID id = Seed(*module);
  stage_reuse(*module, id);
  const api::DupeAssessmentID earlier = Stored(id).Workflow.Dupes->ID;
  incremental->script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
    BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
    built.Evidence = nullptr;
    return Result<BuiltDupeAssessment>(built);
  };
  auto got = Check(*module, id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(incremental->builds, 1);
  EXPECT_EQ(incremental->reuse_builds, 1);
  ASSERT_TRUE(incremental->reuse_seen);
  EXPECT_EQ(incremental->reuse_seen->Assessment.ID, earlier);
  EXPECT_TRUE(incremental->reuse_seen->QuestionnaireOnly);
  EXPECT_EQ(incremental->reuse_seen->InvalidatedTrackers, (std::vector<api::TrackerID>{api::TrackerID("BBB")}));
  EXPECT_EQ(incremental->reuse_seen->Projections.ID, kProjectionsID);
  EXPECT_EQ(dynamic_cast<TaggedEvidence*>(incremental->reuse_seen->PrivateEvidence.get())->tag, "built");
  EXPECT_FALSE(Stored(id).PendingDuplicateReuse);
  auto retained = private_->Get(kOwner, id, "dupe:" + got->Dupes->ID.str(), Now());
  ASSERT_FALSE(retained);
  EXPECT_TRUE(retained.error().Is(ErrPrivateResourceUnavailable));

  auto plain = std::make_shared<ScriptedDupeBuilder>();
  auto other = NewModule({WithDupeAssessmentBuilder(plain)});
  const api::WorkflowID plain_id = Seed(*other);
  stage_reuse(*other, plain_id);
  ASSERT_TRUE(Check(*other, plain_id));
  EXPECT_EQ(plain->builds, 2);
  EXPECT_FALSE(plain->reuse_seen);
  EXPECT_FALSE(Stored(plain_id).PendingDuplicateReuse);
}

}  // namespace duplicate_check_stage_test
}  // namespace strev::releaseworkflow
