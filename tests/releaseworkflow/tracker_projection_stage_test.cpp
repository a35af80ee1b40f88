// The "project_trackers" stage through the engine on a real database: the five snapshots it
// publishes, the stamping of the projections' actions, what it carries over from earlier
// projections, the submission-history filter, and refusals that leave the stored row as it was.
#include <gtest/gtest.h>

#include "releaseworkflow/memory_private_store.h"
#include "tracker_stage_fixture.h"

namespace strev::releaseworkflow {
namespace tracker_projection_stage_test {

using tracker_stage_fixture::Action;
using tracker_stage_fixture::FakeProjector;
using tracker_stage_fixture::FP;
using tracker_stage_fixture::ModifiedReleaseAction;
using tracker_stage_fixture::TrackerStageTest;

const api::TrackerID kA("AAA");
const api::TrackerID kB("BBB");
const api::TrackerID kC("CCC");

// Numeric part of an id from the sequential generator: publication order.
uint64_t Sequence(const std::string& id) { return std::stoull(id.substr(id.rfind('_') + 1), nullptr, 16); }

class ExcludingFilter final : public SubmissionHistoryFilter {
 public:
  Result<ConfirmedSubmissionFilter> FilterConfirmedSubmissions(Context&, const api::UploadSubject&,
                                                               const std::vector<api::TrackerID>& trackers) const override {
    if (fail) return Errorf("earlier submission outcome unknown");
    ConfirmedSubmissionFilter out;
    for (const auto& tracker : trackers) {
      if (excluded.contains(tracker.str())) {
        out.Exclusions.push_back(api::SubmissionExclusion{tracker, "already uploaded", Time::FromUnix(1'700'000'000)});
      } else {
        out.Allowed.push_back(tracker);
      }
    }
    return out;
  }
  std::set<std::string> excluded;
  bool fail = false;
};

TEST_F(TrackerStageTest, PublishesTheTrackerContextAndOneStampedSetOfProjections) {
  auto projector = std::make_shared<FakeProjector>();
  projector->tweak = [](TrackerProjectionBuild& build) {
    auto& a = build.Projections.Projections[0];
    auto& b = build.Projections.Projections[1];
    a.RequiredActions = {ModifiedReleaseAction(), Action(api::RequiredActionProvideTrackerInput, "expired")};
    api::RequiredAction unstamped = ModifiedReleaseAction();
    unstamped.Status = api::RequiredActionStatus("");
    b.RequiredActions = {unstamped, Action(api::RequiredActionAuthorizeRules, "resolved")};
    b.RequiredActions[1].ID = api::RequiredActionID("kept-id");
    b.RequiredActions[1].TrackerID = api::TrackerID("OTHER");
    // Set-level actions of the builder are replaced by the stamped projection actions.
    build.Projections.RequiredActions = {Action(api::RequiredActionApproveTrackers)};
  };
  Start({WithTrackerProjectionBuilder(projector)});
  State before = Stored(workflow_);
  before.TrackerInputAnswers[kA]["edition"] = "Director's Cut";
  before.Workflow.Revision += 1;
  Overwrite(before);

  auto got = Project();
  ASSERT_TRUE(got) << got.error().message();
  const uint64_t revision = before.Workflow.Revision + 1;
  const Time now = clock_->Now().UTC();

  ASSERT_TRUE(got->Catalog && got->Runtime && got->Selection && got->ProjectionInstructions && got->Projections);
  const auto& set = *got->Projections;
  // Published in order: catalog, runtime, selection, instructions, projection set.
  EXPECT_LT(Sequence(got->Catalog->ID.str()), Sequence(got->Runtime->ID.str()));
  EXPECT_LT(Sequence(got->Runtime->ID.str()), Sequence(got->Selection->ID.str()));
  EXPECT_LT(Sequence(got->Selection->ID.str()), Sequence(got->ProjectionInstructions->ID.str()));
  EXPECT_LT(Sequence(got->ProjectionInstructions->ID.str()), Sequence(set.ID.str()));
  EXPECT_TRUE(got->Catalog->ID.str().starts_with("catalog_"));
  EXPECT_TRUE(got->ProjectionInstructions->ID.str().starts_with("projection_instructions_"));
  EXPECT_EQ(got->Runtime->Catalog, (api::TrackerCatalogSnapshotRef{got->Catalog->ID, revision}));
  EXPECT_EQ(got->Selection->Runtime, (api::TrackerRuntimeSnapshotRef{got->Runtime->ID, revision}));
  EXPECT_EQ(got->Selection->WorkflowID, workflow_);
  EXPECT_FALSE(got->Catalog->Fingerprint.empty());
  EXPECT_EQ(*got->Catalog->WithFingerprint(), *got->Catalog);
  EXPECT_EQ(*got->Selection->WithFingerprint(), *got->Selection);
  EXPECT_EQ(*got->ProjectionInstructions->WithFingerprint(), *got->ProjectionInstructions);

  EXPECT_EQ(set.Revision, revision);
  EXPECT_EQ(set.WorkflowID, workflow_);
  EXPECT_EQ(set.ReleaseRef, (api::ReleaseRef{tracker_stage_fixture::kSource, 1}));
  EXPECT_EQ(set.Instructions, (api::TrackerProjectionInstructionSnapshotRef{got->ProjectionInstructions->ID, revision}));
  EXPECT_EQ(set.Catalog.ID, got->Catalog->ID);
  EXPECT_EQ(set.Selection.ID, got->Selection->ID);
  EXPECT_EQ(set.CreatedAt, now);

  // One release-wide action with one id: stamped where it first appears, copied everywhere.
  const auto& a = set.Projections[0].RequiredActions;
  const auto& b = set.Projections[1].RequiredActions;
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FALSE(a[0].ID.str().empty());
  EXPECT_EQ(a[0], b[0]);
  EXPECT_TRUE(a[0].TrackerID.empty());
  EXPECT_EQ(a[0].Status, api::RequiredActionStatusPending);
  EXPECT_EQ(a[0].WorkflowRevision, revision);
  EXPECT_EQ(a[0].CreatedAt, now);
  EXPECT_EQ(a[1].Status, api::RequiredActionStatusPending);  // "expired" is not "resolved"
  EXPECT_EQ(a[1].TrackerID, kA);
  EXPECT_EQ(b[1].ID.str(), "kept-id");
  EXPECT_EQ(b[1].Status, api::RequiredActionStatusResolved);
  EXPECT_EQ(b[1].TrackerID, kB);
  ASSERT_EQ(set.RequiredActions.size(), 3u);
  EXPECT_EQ(set.RequiredActions[0], a[0]);
  EXPECT_EQ(set.RequiredActions[1], a[1]);
  EXPECT_EQ(set.RequiredActions[2], b[1]);

  // The subject: the release, the command's trackers and a copy of the answers.
  ASSERT_EQ(subject_inputs_.size(), 1u);
  EXPECT_EQ(subject_inputs_[0].Release, set.ReleaseRef);
  EXPECT_EQ(subject_inputs_[0].Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(subject_inputs_[0].QuestionnaireAnswers.at("AAA").at("edition"), "Director's Cut");
  ASSERT_EQ(projector->calls.size(), 1u);
  EXPECT_FALSE(projector->calls[0].authorizations);  // nothing earlier to carry
  EXPECT_TRUE(projector->calls[0].subject.SuppressImportedScreenshotReferences.empty());

  const State stored = Stored(workflow_);
  const auto& header = stored.Workflow;
  EXPECT_EQ(header.TrackerProjections, (api::TrackerReleaseProjectionSetRef{set.ID, revision}));
  EXPECT_EQ(header.TrackerCatalog, set.Catalog);
  EXPECT_EQ(header.TrackerRuntime, set.Runtime);
  EXPECT_EQ(header.Selection, set.Selection);
  EXPECT_EQ(header.ProjectionInstructions, set.Instructions);
  EXPECT_EQ(header.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(header.RequiredActions, set.RequiredActions);
  EXPECT_EQ(stored.TrackerScope, (std::vector<api::TrackerID>{kA, kB}));
  EXPECT_EQ(stored.Projections.at(set.ID), set);
  EXPECT_TRUE(stored.Catalogs.contains(got->Catalog->ID));
  EXPECT_TRUE(stored.Runtimes.contains(got->Runtime->ID));
  EXPECT_TRUE(stored.Selections.contains(got->Selection->ID));
}

TEST_F(TrackerStageTest, ProjectingAgainRestartsEveryLaterStageAndDropsTheirResources) {
  auto projector = std::make_shared<FakeProjector>();
  Start({WithTrackerProjectionBuilder(projector)});
  ASSERT_TRUE(Project());
  State s = Stored(workflow_);
  const auto earlier = *s.Workflow.TrackerProjections;
  auto& header = s.Workflow;
  header.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("preflight_1"), 1};
  header.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), 1};
  header.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("approval_1"), 1};
  header.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 1};
  header.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 1};
  header.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 1};
  header.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
  header.Status = api::WorkflowStatusCompleted;
  header.Revision += 1;
  Overwrite(s);
  ASSERT_TRUE(private_->Put(testing::kOwner, workflow_, "media:media_1", MakePrivateRecord(1),
                            clock_->Now().Add(std::chrono::hours(1))));

  auto got = Project();
  ASSERT_TRUE(got) << got.error().message();
  const State after = Stored(workflow_);
  const auto& now = after.Workflow;
  EXPECT_NE(now.TrackerProjections->ID, earlier.ID);
  for (bool cleared : {!now.TrackerPreflight, !now.Dupes, !now.TrackerApproval, !now.Media, !now.Descriptions,
                       !now.DryRun, !now.UploadResult}) {
    EXPECT_TRUE(cleared);
  }
  EXPECT_EQ(now.Status, api::WorkflowStatusActive);
  EXPECT_TRUE(after.Projections.contains(earlier.ID));  // earlier snapshots stay
  EXPECT_FALSE(private_->Get(testing::kOwner, workflow_, "media:media_1", clock_->Now()));
}

TEST_F(TrackerStageTest, CarriesTheAuthorizationsOfTheProjectionsItReplaces) {
  auto projector = std::make_shared<FakeProjector>();
  projector->waivable = {"AAA", "BBB"};
  Start({WithTrackerProjectionBuilder(projector)});
  // AAA's waivable rules are authorized; BBB's are not.
  projector->tweak = [](TrackerProjectionBuild& build) {
    auto& b = build.Projections.Projections[1];
    b.RuleAuthorizationFingerprint = api::WorkflowFingerprint();
    b.PolicyDecisions[0].Blocking = true;
    b.Readiness = api::ReadinessStatus("blocked");
    b.DupeReady = b.UploadReady = false;
    b.RequiredActions[0].Status = api::RequiredActionStatusPending;
  };
  projector->authorize_all = true;
  ASSERT_TRUE(Project());
  projector->authorize_all = false;
  projector->tweak = nullptr;

  auto got = Project();
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(projector->calls.back().authorizations);
  EXPECT_EQ(*projector->calls.back().authorizations, (RuleAuthorizations{{kA, FP('7')}}));
  EXPECT_EQ(got->Projections->Projections[0].RuleAuthorizationFingerprint, FP('7'));

  // Without the projection set, a pending questionnaire-only reuse names the set to carry from,
  // less the trackers it invalidated.
  projector->authorize_all = true;
  ASSERT_TRUE(Project());
  projector->authorize_all = false;
  State s = Stored(workflow_);
  PendingDuplicateReuse reuse;
  reuse.ProjectionContext = s.Workflow.TrackerProjections;
  reuse.QuestionnaireOnly = true;
  reuse.Assessment = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_9"), 1};
  reuse.InvalidatedTrackers = {kB};
  s.PendingDuplicateReuse = reuse;
  s.Workflow.TrackerProjections.reset();
  s.Workflow.Revision += 1;
  Overwrite(s);
  ASSERT_TRUE(Project());
  EXPECT_EQ(*projector->calls.back().authorizations, (RuleAuthorizations{{kA, FP('7')}}));

  // Another execution mode is not the same projection: nothing is carried.
  ProjectTrackersCommand debug = ProjectCommand();
  debug.ExecutionMode = api::WorkflowExecutionDebug;
  auto debugged = Project(debug);
  ASSERT_TRUE(debugged) << debugged.error().message();
  EXPECT_FALSE(projector->calls.back().authorizations);
  EXPECT_EQ(projector->calls.back().mode, api::WorkflowExecutionDebug);
}

TEST_F(TrackerStageTest, ConfirmedNamesAreTheServersToKeep) {
  auto projector = std::make_shared<FakeProjector>();
  Start({WithTrackerProjectionBuilder(projector)});

  // A client cannot set a confirmation before the server retained one.
  ProjectTrackersCommand forged = ProjectCommand();
  forged.Instructions[kA].ConfirmedNameFingerprint = FP('6');
  const std::string row = RowBytes();
  auto refused = Project(forged);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrInvalidTransition));
  EXPECT_EQ(refused.error().message(), "release workflow invalid transition: confirmed tracker name authority is server-owned");
  EXPECT_EQ(RowBytes(), row);
  EXPECT_TRUE(projector->calls.empty());

  ASSERT_TRUE(Project());
  // The release-name review retains AAA's and BBB's confirmations.
  State s = Stored(workflow_);
  auto& snapshot = s.ProjectionInstructions.at(s.Workflow.ProjectionInstructions->ID);
  snapshot.Instructions[kA].ConfirmedNameFingerprint = FP('6');
  snapshot.Instructions[kB].ConfirmedNameFingerprint = FP('8');
  snapshot = *snapshot.WithFingerprint();
  s.Workflow.Revision += 1;
  Overwrite(s);

  // AAA sends nothing and keeps its confirmation; BBB edits its name and drops it; the same
  // value sent back for AAA is accepted.
  ProjectTrackersCommand again = ProjectCommand({"aaa", "BBB"});
  again.Instructions[kB].UploadReleaseName = api::WorkflowPatch<std::string>::Set("Film.2001.Edited-GRP");
  auto got = Project(again);
  ASSERT_TRUE(got) << got.error().message();
  const auto& given = projector->calls.back().instructions;
  EXPECT_EQ(given.at(kA).ConfirmedNameFingerprint, FP('6'));
  EXPECT_TRUE(given.at(kB).ConfirmedNameFingerprint.empty());
  EXPECT_EQ(got->ProjectionInstructions->Instructions.at(kA).ConfirmedNameFingerprint, FP('6'));
  EXPECT_TRUE(got->ProjectionInstructions->Instructions.at(kB).ConfirmedNameFingerprint.empty());

  std::map<api::TrackerID, api::TrackerProjectionInstructions> spelled;
  spelled[api::TrackerID(" aaa ")].ConfirmedNameFingerprint = FP('6');
  EXPECT_TRUE(validateConfirmedNameProjectionInstructions(Stored(workflow_), spelled));
  ProjectTrackersCommand echoed = ProjectCommand();
  echoed.Instructions[kA].ConfirmedNameFingerprint = FP('6');
  ASSERT_TRUE(Project(echoed));

  // Another value, or one for a tracker without a retained confirmation, is refused.
  for (const auto& [tracker, fingerprint] : {std::pair{kA, FP('0')}, std::pair{kB, FP('8')}}) {
    ProjectTrackersCommand other = ProjectCommand();
    other.Instructions[tracker].ConfirmedNameFingerprint = fingerprint;
    auto result = Project(other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "release workflow invalid transition: confirmed tracker name authority is server-owned");
  }

  // A referenced snapshot that is gone leaves no authority to check against.
  s = Stored(workflow_);
  s.ProjectionInstructions.erase(s.Workflow.ProjectionInstructions->ID);
  s.Workflow.Revision += 1;
  Overwrite(s);
  auto unavailable = Project();
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message(),
            "release workflow invalid transition: retained tracker name authority is unavailable");
}

TEST_F(TrackerStageTest, WorkflowEvidenceReachesTheProjector) {
  auto projector = std::make_shared<FakeProjector>();
  auto evidence = [](const char* tag, Time fresh_until, int64_t tmdb) {
    api::TrackerTitleSearchEvidence e;
    e.Status = api::MetadataEvidenceComplete;
    e.TitleFingerprint = *api::TitleSearchIdentityFingerprint(tracker_stage_fixture::Identity(tmdb));
    e.ResultFingerprint = api::WorkflowFingerprint(std::string(64, tag[0]));
    e.FreshUntil = fresh_until;
    return e;
  };
  const Time now = clock_->Now();
  projector->title_search = {{"AAA", evidence("a", now.Add(std::chrono::hours(2)), 603)},
                             {"BBB", evidence("b", now, 603)},  // not after the command time
                             {"CCC", evidence("c", now.Add(std::chrono::hours(2)), 604)}};  // another identity
  Start({WithTrackerProjectionBuilder(projector)});
  ASSERT_TRUE(Project({"AAA", "BBB", "CCC"}));

  State s = Stored(workflow_);
  s.ModifiedReleaseDecision = ModifiedReleaseDecision{api::ReleaseRef{tracker_stage_fixture::kSource, 1}, true};
  s.Workflow.Revision += 1;
  Overwrite(s);
  ProjectTrackersCommand command = ProjectCommand({"AAA", "BBB", "CCC"});
  command.Instructions[kB].ScreenshotCount = 6;
  ASSERT_TRUE(Project(command));
  const api::UploadSubject& subject = projector->calls.back().subject;
  ASSERT_EQ(subject.TrackerTitleSearchEvidence.size(), 1u);
  EXPECT_EQ(subject.TrackerTitleSearchEvidence.at("AAA").ResultFingerprint, FP('a'));
  EXPECT_EQ(subject.ModifiedReleaseDecision, std::optional<bool>(true));
  EXPECT_EQ(subject.SuppressImportedScreenshotReferences, (std::map<std::string, bool>{{"BBB", true}}));

  // A decision about another generation, or evidence of another generation, is not carried.
  s = Stored(workflow_);
  s.ModifiedReleaseDecision->Release.Generation = 2;
  s.Projections.at(s.Workflow.TrackerProjections->ID).ReleaseRef.Generation = 2;
  s.Workflow.Revision += 1;
  Overwrite(s);
  ASSERT_TRUE(Project({"AAA", "BBB", "CCC"}));
  EXPECT_FALSE(projector->calls.back().subject.ModifiedReleaseDecision);
  EXPECT_TRUE(projector->calls.back().subject.TrackerTitleSearchEvidence.empty());
}

TEST_F(TrackerStageTest, AProjectionAfterTheDuplicateCheckShowsItsCandidatesToQuestionnaires) {
  auto projector = std::make_shared<FakeProjector>();
  Start({WithTrackerProjectionBuilder(projector)});
  ASSERT_TRUE(Project());
  // The duplicate check found one match per tracker on the current projections.
  State s = Stored(workflow_);
  const auto& set = s.Projections.at(s.Workflow.TrackerProjections->ID);
  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID("dupes_7");
  dupes.WorkflowID = workflow_;
  dupes.Revision = s.Workflow.Revision;
  dupes.Release = *s.Workflow.Release;
  dupes.ReleaseRef = set.ReleaseRef;
  dupes.Selection = set.Selection;
  dupes.ProjectionSet = *s.Workflow.TrackerProjections;
  dupes.Status = api::StageStatusReady;
  dupes.CreatedAt = clock_->Now();
  dupes.ExpiresAt = clock_->Now().Add(std::chrono::hours(1));
  for (const auto& projection : set.Projections) {
    api::TrackerDupeAssessment result;
    result.TrackerID = projection.TrackerID;
    result.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
    result.FreshUntil = clock_->Now().Add(std::chrono::minutes(30));
    api::DupeMatchProjection match;
    match.ID = "m-" + projection.TrackerID.str();
    result.Matches = {match};
    dupes.Results.push_back(result);
  }
  s.Dupes[dupes.ID] = dupes;
  s.Workflow.Dupes = api::DupeAssessmentRef{dupes.ID, dupes.Revision};
  s.Workflow.Revision += 1;
  Overwrite(s);

  // Projecting again with BBB's screenshots changed: AAA's matches stay reviewable, BBB's do not.
  ProjectTrackersCommand command = ProjectCommand();
  command.Instructions[kB].ScreenshotCount = 6;
  ASSERT_TRUE(Project(command));
  const auto& candidates = projector->calls.back().subject.TrackerDuplicateReviewCandidates;
  ASSERT_EQ(candidates.size(), 1u);
  ASSERT_EQ(candidates.at("AAA").size(), 1u);
  EXPECT_EQ(candidates.at("AAA")[0].ID, "m-AAA");
}

TEST_F(TrackerStageTest, StillValidHDREvidenceOfTheDescriptionsReachesTheProjector) {
  auto projector = std::make_shared<FakeProjector>();
  Start({WithTrackerProjectionBuilder(projector)});
  ASSERT_TRUE(Project());
  State s = Stored(workflow_);
  tracker_stage_fixture::AddDescriptionHDREvidence(s);
  s.Workflow.Revision += 1;
  Overwrite(s);
  ASSERT_TRUE(Project());
  const api::UploadSubject& subject = projector->calls.back().subject;
  ASSERT_EQ(subject.TrackerHDRArtifacts.size(), 2u);
  EXPECT_EQ(subject.TrackerHDRArtifacts.at("BBB").size(), 2u);
  EXPECT_TRUE(subject.DescriptionGroupsFinal);
  EXPECT_EQ(subject.DescriptionGroups.size(), 2u);
}

TEST_F(TrackerStageTest, TrackersWithAConfirmedSubmissionAreLeftOut) {
  auto filter = std::make_shared<ExcludingFilter>();
  auto projector = std::make_shared<FakeProjector>();
  filter->excluded = {"BBB"};
  Start({WithTrackerProjectionBuilder(projector), WithSubmissionHistoryFilter(filter)});
  auto got = Project({"AAA", "BBB", "CCC"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(projector->calls.back().trackers, (std::vector<api::TrackerID>{kA, kC}));
  const State stored = Stored(workflow_);
  ASSERT_EQ(stored.Workflow.SubmissionExclusions.size(), 1u);
  EXPECT_EQ(stored.Workflow.SubmissionExclusions[0].TrackerID, kB);
  EXPECT_EQ(got->Selection->TrackerIDs, (std::vector<api::TrackerID>{kA, kC}));

  // A filter that fails refuses the projection.
  filter->fail = true;
  const std::string row = RowBytes();
  auto refused = Project();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow filter confirmed submissions: earlier submission outcome unknown");
  EXPECT_EQ(RowBytes(), row);
}

TEST_F(TrackerStageTest, EveryTrackerAlreadySubmittedCompletesTheWorkflowWithoutABuilder) {
  auto filter = std::make_shared<ExcludingFilter>();
  filter->excluded = {"AAA", "BBB"};
  Start({WithSubmissionHistoryFilter(filter)});
  State s = Stored(workflow_);
  s.Workflow.Status = api::WorkflowStatusBlocked;
  s.Workflow.RequiredActions = {Action(api::RequiredActionSelectMetadata, "pending")};
  s.Workflow.Revision += 1;
  Overwrite(s);
  const size_t snapshots = s.Catalogs.size() + s.Projections.size() + s.ProjectionInstructions.size();

  auto got = Project();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->Projections);
  const State stored = Stored(workflow_);
  const auto& header = stored.Workflow;
  EXPECT_EQ(header.Status, api::WorkflowStatusCompleted);
  EXPECT_TRUE(header.RequiredActions.empty());
  EXPECT_TRUE(header.Failures.empty());
  EXPECT_EQ(header.SubmissionExclusions.size(), 2u);
  EXPECT_TRUE(header.Release);
  EXPECT_FALSE(header.InputReadiness || header.TrackerCatalog || header.Selection || header.TrackerProjections);
  EXPECT_EQ(stored.Catalogs.size() + stored.Projections.size() + stored.ProjectionInstructions.size(), snapshots);
}

TEST_F(TrackerStageTest, RefusalsLeaveTheStoredWorkflowAsItWas) {
  struct Case {
    std::string name;
    bool builder = true;
    std::function<void(TrackerStageTest&, FakeProjector&, ProjectTrackersCommand&)> arrange;
    std::string message;
    bool invalid_transition = false;
  };
  const std::vector<Case> cases = {
      {"no builder", false, nullptr, "release workflow invalid transition: tracker projection builder is unavailable",
       true},
      {"builder fails", true, [](auto&, FakeProjector& p, auto&) { p.fail = true; },
       "release workflow build tracker projections: projector offline"},
      {"subject unresolved", true, [](TrackerStageTest& t, auto&, auto&) { t.subject_fails_ = true; },
       "release workflow resolve tracker projection subject: prepared release is gone"},
      {"no tracker left", true, [](auto&, auto&, ProjectTrackersCommand& c) { c.TrackerIDs = std::vector<api::TrackerID>{}; },
       "release workflow tracker selection: tracker selection requires at least one tracker"},
      {"invalid projection set", true,
       [](auto&, FakeProjector& p, auto&) {
         p.tweak = [](TrackerProjectionBuild& b) { b.Projections.Projections[1].TrackerID = api::TrackerID("aaa"); };
       },
       "release workflow publish projections: tracker projections contain duplicate tracker AAA"},
      {"invalid catalog", true,
       [](auto&, FakeProjector& p, auto&) { p.tweak = [](TrackerProjectionBuild& b) { b.Catalog.CatalogVersion = ""; }; },
       "release workflow tracker catalog: tracker catalog requires a version and trackers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto projector = std::make_shared<FakeProjector>();
    subject_fails_ = false;
    Start(c.builder ? std::vector<Option>{WithTrackerProjectionBuilder(projector)} : std::vector<Option>{});
    ProjectTrackersCommand command = ProjectCommand();
    if (c.arrange) c.arrange(*this, *projector, command);
    const std::string row = RowBytes();
    auto got = Project(command);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition);
    EXPECT_EQ(RowBytes(), row);
  }

  // Without a release snapshot there is nothing to project.
  auto projector = std::make_shared<FakeProjector>();
  Start({WithTrackerProjectionBuilder(projector)});
  for (bool dangling : {true, false}) {
    State s = Stored(workflow_);
    if (dangling) {
      s.Releases.clear();
    } else {
      s.Workflow.Release.reset();
      s.Workflow.InputReadiness.reset();
    }
    s.Workflow.Revision += 1;
    Overwrite(s);
    const std::string row = RowBytes();
    auto got = Project();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
    EXPECT_EQ(got.error().message(), dangling ? "release workflow invalid transition: release snapshot is unavailable"
                                              : "release workflow invalid transition: release is required before tracker projection");
    EXPECT_EQ(RowBytes(), row);
  }
  EXPECT_TRUE(projector->calls.empty());
}

TEST(FinalizedProjectionStatusTest, ReadyBeatsBlockedBeatsFailed) {
  api::TrackerReleaseProjection ready = tracker_stage_fixture::ReadyProjection(kA);
  api::TrackerReleaseProjection waiting = ready;
  waiting.DupeReady = false;
  api::TrackerReleaseProjection not_ready = ready;
  not_ready.Readiness = api::ReadinessStatus("blocked");
  const api::RequiredAction pending = Action(api::RequiredActionAuthorizeRules, "pending");
  const api::RequiredAction unset = Action(api::RequiredActionAuthorizeRules, "");
  const api::RequiredAction resolved = Action(api::RequiredActionAuthorizeRules, "resolved");
  struct Row {
    std::vector<api::TrackerReleaseProjection> projections;
    std::vector<api::RequiredAction> actions;
    api::StageStatus want;
  };
  for (const auto& row : std::vector<Row>{
           {{waiting, ready}, {pending}, api::StageStatusReady},
           {{waiting, not_ready}, {resolved, pending}, api::StageStatusBlocked},
           {{waiting}, {unset}, api::StageStatusBlocked},
           {{waiting, not_ready}, {resolved}, api::StageStatusFailed},
           {{}, {}, api::StageStatusFailed},
       }) {
    EXPECT_EQ(finalizedProjectionStatus(row.projections, row.actions), row.want);
  }
}

}  // namespace tracker_projection_stage_test
}  // namespace strev::releaseworkflow
