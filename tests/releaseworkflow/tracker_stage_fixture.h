// A workflow over a real database file with a prepared release, scripted tracker projection and
// preflight builders, and the helpers the projection and preflight stage tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/fingerprint.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/tracker_stages.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow::tracker_stage_fixture {

inline constexpr const char* kSource = "/media/Film.2001.mkv";

inline api::WorkflowFingerprint FP(char c) { return api::WorkflowFingerprint(std::string(64, c)); }

// The identity the preparer gives every subject; title searches are made for it.
inline api::ExternalIdentity Identity(int64_t tmdb = 603) {
  api::ExternalIdentity identity;
  identity.SourcePath = kSource;
  identity.Generation = 1;
  identity.TMDBID = tmdb;
  identity.Category = api::CanonicalCategory("movie");
  return identity;
}

// A dupe-ready projection of `tracker` with every lineage fingerprint set.
inline api::TrackerReleaseProjection ReadyProjection(const api::TrackerID& tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = tracker;
  p.DisplayName = tracker.str();
  p.UploadReleaseName = "Film.2001.1080p.BluRay.REMUX-GRP";
  p.DuplicateCriteria.Name = p.UploadReleaseName;
  p.InputFingerprint = FP('1');
  p.CatalogFingerprint = FP('2');
  p.ConfigFingerprint = FP('3');
  p.ProjectorFingerprint = FP('4');
  p.CriteriaFingerprint = FP('5');
  p.Readiness = api::ReadinessReady;
  p.DupeReady = true;
  p.UploadReady = true;
  return p;
}

inline api::RequiredAction Action(const api::RequiredActionKind& kind, std::string status = "") {
  api::RequiredAction a;
  a.Kind = kind;
  a.Status = api::RequiredActionStatus(std::move(status));
  a.Prompt = "Answer me.";
  return a;
}

// The release-wide modified-release confirmation as the projector raises it.
inline api::RequiredAction ModifiedReleaseAction() {
  api::RequiredAction a = Action(api::RequiredActionAuthorizeRules, "pending");
  a.ReleaseRule = "modified_release";
  a.Prompt = "The selected release appears renamed or modified.";
  return a;
}

// Gives `state` (whose header already names a release and a projection set) a current HDR
// analysis with two legacy targets (images "img_a" of "t0" and "img_b" of "t1"), a media set
// and a "completed" description set whose AAA and BBB evidence names both images; AAA and CCC
// share group "g1", BBB has "g2".
inline void AddDescriptionHDREvidence(State& state) {
  auto& header = state.Workflow;
  header.HDRAnalysisEnabled = true;
  header.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_h"), 3};
  header.HDRAnalysis = api::HDRAnalysisRef{api::HDRAnalysisResultID("hdr_h"), 5};
  header.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("desc_h"), 6};

  api::HDRAnalysisResult result;
  result.ID = header.HDRAnalysis->ID;
  result.Revision = 5;
  result.Release = api::ReleaseRef{kSource, 1};
  result.ProfileVersion = "hdr-analysis-v1";
  result.Status = api::StageStatusCompleted;
  for (const char* target : {"t0", "t1"}) {
    api::HDRAnalysisTargetResult t;
    t.TargetID = target;
    t.Status = api::StageStatusCompleted;
    t.Artifact = api::HDRAnalysisArtifact{api::PublicResourceID(target == std::string("t0") ? "img_a" : "img_b"), 1920,
                                          1080};
    result.Targets.push_back(t);
  }
  state.HDRAnalyses[result.ID] = result;

  api::DescriptionSet set;
  set.ID = header.Descriptions->ID;
  set.Revision = 6;
  set.Release = *header.Release;
  set.ReleaseRef = result.Release;
  set.ProjectionSet = *header.TrackerProjections;
  set.Media = header.Media;
  set.Status = api::StageStatusCompleted;
  set.Descriptions = {api::RenderedDescription{}, api::RenderedDescription{}};
  set.Descriptions[0].GroupKey = "g1";
  set.Descriptions[0].TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("CCC")};
  set.Descriptions[0].Source = "[b]one[/b]";
  set.Descriptions[1].GroupKey = "g2";
  set.Descriptions[1].TrackerIDs = {api::TrackerID("BBB")};
  set.Descriptions[1].Source = "[b]two[/b]";
  for (const char* tracker : {"AAA", "BBB"}) {
    auto& list = set.HDRArtifacts[api::TrackerID(tracker)];
    for (const auto& [image, target] : {std::pair{"img_a", "t0"}, std::pair{"img_b", "t1"}}) {
      api::HDRArtifactEvidence e;
      e.GenerationComplete = true;
      e.Analysis = *header.HDRAnalysis;
      e.ArtifactID = api::PublicResourceID(image);
      e.Kind = api::HDRArtifactHDR10PlusPlot;
      e.TargetID = target;
      e.ImageURLs = {std::string("https://img.example/") + image + ".png"};
      list.push_back(e);
    }
  }
  state.Descriptions[set.ID] = set;
}

// Projects every requested tracker as ready unless a knob says otherwise; remembers what it
// was given.
class FakeProjector final : public TrackerProjectionBuilder {
 public:
  struct Call {
    api::UploadSubject subject;
    std::vector<api::TrackerID> trackers;
    std::map<api::TrackerID, api::TrackerProjectionInstructions> instructions;
    std::optional<RuleAuthorizations> authorizations;
    api::WorkflowExecutionMode mode;
  };
  Result<TrackerProjectionBuild> Build(Context&, const api::ReleaseSnapshot&, const api::UploadSubject& subject,
                                       const std::vector<api::TrackerID>& trackers,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions,
                                       const std::optional<RuleAuthorizations>& authorizations,
                                       const api::WorkflowExecutionMode& mode) const override {
    calls.push_back(Call{subject, trackers, instructions, authorizations, mode});
    if (fail) return Errorf("projector offline");
    TrackerProjectionBuild build;
    build.Catalog.CatalogVersion = "catalog-v1";
    build.Runtime.RuntimeGeneration = "gen-1";
    build.Selection.TrackerIDs = trackers;
    build.Projections.ExecutionMode = mode;
    build.Projections.InputFingerprint = FP('a');
    build.Projections.PolicyFingerprint = FP('b');
    // The catalogue and runtime know every tracker, selected or not.
    for (const char* known : {"AAA", "BBB", "CCC"}) {
      api::TrackerCatalogDescriptor descriptor;
      descriptor.TrackerID = api::TrackerID(known);
      descriptor.DisplayName = known;
      descriptor.ProjectorVersion = "projector-1";
      descriptor.PolicyFingerprint = FP('f');
      build.Catalog.Trackers.push_back(descriptor);
      api::TrackerRuntimeEntry entry;
      entry.TrackerID = api::TrackerID(known);
      entry.Configured = true;
      entry.ConfigFingerprint = FP('3');
      build.Runtime.Trackers.push_back(entry);
    }
    for (const auto& tracker : trackers) {
      api::TrackerReleaseProjection p = ReadyProjection(tracker);
      if (waivable.contains(tracker.str())) {
        // A waivable rule failure that only the user's authorization lets through.
        p.WaivableRuleFingerprint = FP('7');
        api::TrackerPolicyDecision decision;
        decision.Code = "rule_" + tracker.str();
        decision.Decision = "authorization_required";
        decision.Message = "Authorize " + tracker.str() + ".";
        decision.Disposition = api::RuleDispositionWaivable;
        const bool authorized = authorize_all || (authorizations && authorizations->contains(tracker) &&
                                                  authorizations->at(tracker) == p.WaivableRuleFingerprint);
        api::RequiredAction action = Action(api::RequiredActionAuthorizeRules, authorized ? "resolved" : "pending");
        if (authorized) {
          p.RuleAuthorizationFingerprint = p.WaivableRuleFingerprint;
        } else {
          decision.Blocking = true;
          p.Readiness = api::ReadinessStatus("blocked");
          p.DupeReady = false;
          p.UploadReady = false;
        }
        p.PolicyDecisions.push_back(decision);
        p.RequiredActions.push_back(action);
      }
      if (title_search.contains(tracker.str())) p.TitleSearchEvidence = title_search.at(tracker.str());
      build.Projections.Projections.push_back(std::move(p));
    }
    const auto& projections = build.Projections.Projections;
    build.Projections.Status =
        std::any_of(projections.begin(), projections.end(), [](const auto& p) { return p.DupeReady; })
            ? api::StageStatusReady
            : api::StageStatusBlocked;
    if (tweak) tweak(build);
    return build;
  }

  mutable std::vector<Call> calls;
  bool fail = false;
  // Trackers with a waivable rule failure, and whether every one is authorized regardless.
  std::set<std::string> waivable;
  bool authorize_all = false;
  std::map<std::string, api::TrackerTitleSearchEvidence> title_search;
  std::function<void(TrackerProjectionBuild&)> tweak;
};

// Answers one result and one finalized projection per projected tracker, bound to it.
class FakePreflight final : public TrackerPreflightBuilder {
 public:
  Result<TrackerPreflightBuild> Build(Context& ctx, const api::UploadSubject& subject,
                                      const api::TrackerCatalogSnapshot&, const api::TrackerRuntimeSnapshot&,
                                      const api::TrackerReleaseProjectionSet& projections,
                                      const Time& now) const override {
    calls++;
    subjects.push_back(subject);
    guidance_seen = api::TrackerGuidanceWasPresented(ctx, api::TrackerID("AAA"), "guidance_notice", "Shown once.",
                                                     std::nullopt);
    if (fail) return Errorf("preflight offline");
    TrackerPreflightBuild build;
    build.Assessment.ExecutionMode = projections.ExecutionMode;
    build.Assessment.InputFingerprint = FP('c');
    build.Assessment.ExpiresAt = now.Add(std::chrono::hours(1));
    for (const auto& projection : projections.Projections) {
      api::TrackerPreflightResult result;
      result.TrackerID = projection.TrackerID;
      result.State = api::TrackerPreflightReady;
      result.AuthReady = result.ClaimsReady = result.BannedGroupsReady = result.RemoteMetadataReady = true;
      result.ConfigFingerprint = projection.ConfigFingerprint;
      result.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
      result.AssessedAt = now;
      result.FreshUntil = now.Add(std::chrono::minutes(30));
      build.Assessment.Results.push_back(std::move(result));
      build.Projections.push_back(projection);
    }
    if (tweak) tweak(build);
    return build;
  }

  mutable int calls = 0;
  mutable std::vector<api::UploadSubject> subjects;
  mutable bool guidance_seen = false;
  bool fail = false;
  std::function<void(TrackerPreflightBuild&)> tweak;
};

class TrackerStageTest : public testing::EngineTest {
 public:
  TrackerStageTest() {
    preparer_->PrepareResolvedFunc = [](Context&, const api::ResolvedPreparationInput& resolved) {
      api::PrepareResult result;
      result.Release.Source.SourcePath = resolved.Input.SourcePath;
      result.Release.Generation = 1;
      result.Release.Identity.Category = decltype(result.Release.Identity.Category)("movie");
      result.Release.Media.Type = decltype(result.Release.Media.Type)("remux");
      result.Release.Media.Source = decltype(result.Release.Media.Source)("BluRay");
      result.Release.Naming.Resolution = decltype(result.Release.Naming.Resolution)("1080p");
      return Result<api::PrepareResult>(result);
    };
    preparer_->DisplayFunc = [](Context&, const api::ReleaseRef&) {
      return Result<api::PreparedReleaseDisplay>(api::PreparedReleaseDisplay{});
    };
    preparer_->SubjectFunc = [this](Context&, const api::UploadSubjectInput& input) -> Result<api::UploadSubject> {
      subject_inputs_.push_back(input);
      if (subject_fails_) return Errorf("prepared release is gone");
      api::UploadSubject subject;
      subject.Identity = Identity();
      subject.SuppressImportedScreenshotReferences["ZZZ"] = true;  // replaced by the stage
      return subject;
    };
  }

  // A workflow with a prepared release, under a module with the given options.
  void Start(std::vector<Option> options = {}) {
    // One id sequence across the modules of a test, so that each start makes a new workflow.
    options.push_back(WithIDGenerator(ids_));
    module_ = NewModule(std::move(options));
    workflow_ = CreateWorkflow(*module_, "create-" + std::to_string(++workflows_), decision_mode_).Workflow.ID;
    PrepareReleaseCommand prepare;
    prepare.WorkflowID = workflow_;
    prepare.ExpectedRevision = Revision();
    prepare.Input.SourcePath = kSource;
    auto prepared = module_->Execute(ctx_, testing::kOwner, prepare);
    ASSERT_TRUE(prepared) << prepared.error().message();
  }

  uint64_t Revision() { return Stored(workflow_).Workflow.Revision; }

  ProjectTrackersCommand ProjectCommand(std::vector<std::string> trackers = {"AAA", "BBB"}) {
    ProjectTrackersCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    std::vector<api::TrackerID> ids;
    for (auto& t : trackers) ids.emplace_back(t);
    command.TrackerIDs = ids;
    return command;
  }
  Result<api::ReleaseWorkflowCurrent> Project(ProjectTrackersCommand command) {
    return module_->Execute(ctx_, testing::kOwner, command);
  }
  Result<api::ReleaseWorkflowCurrent> Project(std::vector<std::string> trackers = {"AAA", "BBB"}) {
    return Project(ProjectCommand(std::move(trackers)));
  }

  PreflightTrackersCommand PreflightCommand() {
    PreflightTrackersCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    return command;
  }
  Result<api::ReleaseWorkflowCurrent> Preflight(PreflightTrackersCommand command) {
    return module_->Execute(ctx_, testing::kOwner, command);
  }

  // Every column of the workflow's stored row, quoted, so that any change shows.
  std::string RowBytes() {
    std::string select;
    for (const auto& column : db::testing::ColumnsOf(db_.raw(), "release_workflow_states")) {
      if (!select.empty()) select += " || '|' || ";
      select += "quote(" + column + ")";
    }
    return db::testing::QueryText(db_.raw(), "SELECT " + select + " FROM release_workflow_states WHERE workflow_id = '" +
                                                 workflow_.str() + "'");
  }

  std::unique_ptr<Module> module_;
  api::WorkflowID workflow_;
  std::vector<api::UploadSubjectInput> subject_inputs_;
  bool subject_fails_ = false;
  // The tracker decision mode of the workflows Start creates (empty: the default).
  TrackerDecisionMode decision_mode_;
  int workflows_ = 0;
  std::shared_ptr<testing::SequentialIDs> ids_ = std::make_shared<testing::SequentialIDs>();
};

}  // namespace strev::releaseworkflow::tracker_stage_fixture
