// What the upload-plan and upload-execution tests share: a workflow on a real database file
// whose duplicate check ran through the engine, with a media set published by the media rule
// and a description set put in place by hand (as the description stage would leave it), the
// private resources on the on-disk vault, and a scripted upload-plan builder whose execution
// handles record what they were asked (the builder also retries client injections).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "duplicate_stage_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/private_vault.h"
#include "releaseworkflow/registered_artifacts.h"
#include "releaseworkflow/upload_execution_stage.h"
#include "releaseworkflow/upload_plan_stage.h"

namespace strev::releaseworkflow::upload_stage_testing {

using namespace dupe_stage_testing;
using testing::kOwner;

inline api::WorkflowFingerprint Print(char c) { return api::WorkflowFingerprint(std::string(64, c)); }

class RetainedTestMedia final : public RetainedMediaResource {};

// One execution handle: what it executed and how often it was released.
class FakeExecution final : public RetainedUploadExecution {
 public:
  UploadExecutionOutcome Execute(Context&, const std::vector<api::TrackerID>& trackers) override {
    executions.push_back(trackers);
    if (on_execute) return on_execute(trackers);
    UploadExecutionOutcome outcome;
    for (const auto& id : trackers) outcome.Results.push_back(Completed(id));
    return outcome;
  }
  Result<api::UploadPlanTracker> ResolveAction(Context&, const api::TrackerID& tracker,
                                               const api::RequiredActionKind& kind, bool confirmed) override {
    resolutions.push_back({tracker.str(), kind.str(), confirmed});
    if (on_resolve) return on_resolve(tracker, confirmed);
    return Error::New("tracker offline");
  }
  releaseworkflow::RegisteredArtifactAuthority RegisteredArtifactAuthority() override { return authority; }
  Result<void> Release() override {
    ++released;
    return Ok();
  }

  static api::UploadTrackerResult Completed(const api::TrackerID& id) {
    api::UploadTrackerResult r;
    r.TrackerID = id;
    r.Status = api::StageStatusCompleted;
    r.SubmissionStatus = api::StageStatusCompleted;
    r.ClientInjectionStatus = api::StageStatusCompleted;
    r.ClientInjected = true;
    r.SubmissionReceiptID = "effect_" + id.str();
    r.SubmissionOperationID = api::WorkflowOperationID("operation_1");
    return r;
  }

  struct Resolution {
    std::string tracker;
    std::string kind;
    bool confirmed = false;
  };
  std::vector<std::vector<api::TrackerID>> executions;
  std::vector<Resolution> resolutions;
  int released = 0;
  releaseworkflow::RegisteredArtifactAuthority authority;
  std::function<UploadExecutionOutcome(const std::vector<api::TrackerID>&)> on_execute;
  std::function<Result<api::UploadPlanTracker>(const api::TrackerID&, bool)> on_resolve;
};

// A ready plan tracker answering `projection`.
inline api::UploadPlanTracker ReadyTracker(const api::TrackerReleaseProjection& projection) {
  api::UploadPlanTracker t;
  t.TrackerID = projection.TrackerID;
  t.DisplayName = projection.DisplayName;
  t.UploadReleaseName = projection.UploadReleaseName;
  t.Taxonomy = projection.Taxonomy;
  t.DescriptionGroup = projection.DescriptionGroup;
  t.Endpoint = "https://tracker.example/upload";
  t.Fields = {{"name", projection.UploadReleaseName}};
  t.Eligible = true;
  t.Status = api::StageStatusReady;
  t.ClientInjectionStatus = api::StageStatusSkipped;
  t.PreparedOperationID = api::PublicResourceID("prepared_" + projection.TrackerID.str());
  t.SemanticFingerprint = Print('5');
  return t;
}

// Builds one ready tracker per downstream projection, bound to the inputs it was given;
// `tweak` changes the plan before it is handed over.
class FakeUploadBuilder final : public UploadPlanBuilder, public ClientInjectionRetrier {
 public:
  // Records what it was asked; without `on_retry` every tracker's injection completes.
  Result<std::vector<api::UploadTrackerResult>> RetryClientInjections(
      Context&, const releaseworkflow::RegisteredArtifactAuthority& authority,
      const std::vector<api::TrackerID>& trackers) override {
    retried.push_back(trackers);
    retry_authority = authority;
    if (on_retry) return on_retry(trackers);
    std::vector<api::UploadTrackerResult> out;
    for (const auto& id : trackers) {
      api::UploadTrackerResult r;
      r.TrackerID = id;
      r.ClientInjectionStatus = api::StageStatusCompleted;
      r.ClientInjected = true;
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::vector<api::TrackerID>> retried;
  std::optional<releaseworkflow::RegisteredArtifactAuthority> retry_authority;
  std::function<Result<std::vector<api::UploadTrackerResult>>(const std::vector<api::TrackerID>&)> on_retry;

  Result<api::WorkflowFingerprint> Fingerprint(Context&, const api::TrackerReleaseProjectionSet&,
                                               const api::DupeAssessment&, const api::MediaArtifactSet&,
                                               const api::DescriptionSet&, const UploadPlanBuildOptions&) override {
    if (!fingerprint_error.empty()) return Error::New(fingerprint_error);
    return Print('9');
  }
  Result<BuiltUploadPlan> Build(Context&, const api::TrackerReleaseProjectionSet& projections,
                                const api::DupeAssessment& dupes, const PrivateValue& evidence,
                                const api::MediaArtifactSet& media, const PrivateValue&,
                                const api::DescriptionSet& descriptions, const PrivateValue&,
                                const UploadPlanBuildOptions& options, const Time& now) override {
    ++builds;
    seen_options = options;
    seen_evidence = evidence;
    BuiltUploadPlan built;
    api::UploadPlan& plan = built.Plan;
    plan.ID = api::UploadPlanID("plan_" + std::to_string(builds));
    plan.WorkflowID = projections.WorkflowID;
    plan.Revision = projections.Revision;
    plan.ProjectionSet = {projections.ID, projections.Revision};
    plan.Dupes = {dupes.ID, dupes.Revision};
    plan.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
    plan.Descriptions = api::DescriptionSetRef{descriptions.ID, descriptions.Revision};
    plan.InputFingerprint = Print('9');
    plan.Status = api::StageStatusReady;
    plan.SingleUse = true;
    plan.CreatedAt = now;
    plan.ExpiresAt = now.Add(std::chrono::hours(1));
    for (const auto& projection : projections.Projections) plan.Trackers.push_back(ReadyTracker(projection));
    auto execution = std::make_shared<FakeExecution>();
    execution->authority = authority;
    executions.push_back(execution);
    built.Execution = execution;
    if (tweak) tweak(built);
    return built;
  }

  int builds = 0;
  std::string fingerprint_error;
  std::optional<UploadPlanBuildOptions> seen_options;
  PrivateValue seen_evidence;
  releaseworkflow::RegisteredArtifactAuthority authority;
  std::vector<std::shared_ptr<FakeExecution>> executions;
  std::function<void(BuiltUploadPlan&)> tweak;
};

inline api::TorrentResult Torrent(const std::string& tracker) {
  api::TorrentResult t;
  t.Tracker = tracker;
  t.Path = "/torrents/" + tracker + ".torrent";
  t.InfoHash = "0123456789abcdef0123456789abcdef01234567";
  return t;
}

// A workflow with current projections (AAA, BBB), duplicate assessment, media set and
// description set, under a module with the scripted builder.
class UploadStageTest : public DupeStageTest {
 public:
  void SetUp() override {
    auto vault = PrivateArtifactVault::New(dir_.File("vault"));
    ASSERT_TRUE(vault) << vault.error().message();
    vault_ = std::shared_ptr<PrivateArtifactVault>(std::move(*vault));
    module_ = NewUploadModule(builder_);
    ASSERT_TRUE(module_);
    id_ = Seed(*module_);
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();
    PublishMediaAndDescriptions();
  }

  std::unique_ptr<Module> NewUploadModule(std::shared_ptr<UploadPlanBuilder> builder,
                                          std::vector<Option> options = {}) {
    options.insert(options.begin(), {WithClock(clock_), WithIDGenerator(ids_),
                                     WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>())});
    if (builder) options.push_back(WithUploadPlanBuilder(std::move(builder)));
    auto module = Module::New(repo_, vault_, preparer_, std::move(options));
    EXPECT_TRUE(module) << module.error().message();
    return module ? std::move(*module) : nullptr;
  }

  // Publishes a completed media set through the media rule and a completed description set
  // over it, both retained, one revision on.
  void PublishMediaAndDescriptions() {
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    StageCall call{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
    api::MediaArtifactSet media;
    media.CaptureFingerprint = Print('c');
    media.RequirementsFingerprint = Print('e');
    auto published = publishMediaMutation(call, media, std::make_shared<RetainedTestMedia>());
    ASSERT_TRUE(published) << published.error().message();
    ASSERT_TRUE(s.Workflow.Media);

    api::DescriptionSet set;
    set.ID = api::DescriptionSetID("descriptions_" + std::to_string(++description_sets_));
    set.WorkflowID = id_;
    set.Revision = s.Workflow.Revision;
    set.Release = *s.Workflow.Release;
    set.ReleaseRef = kReleaseRef;
    set.ProjectionSet = *s.Workflow.TrackerProjections;
    set.Media = s.Workflow.Media;
    set.Status = api::StageStatusCompleted;
    set.Descriptions = {api::RenderedDescription{}};
    set.Descriptions[0].GroupKey = "g1";
    set.Descriptions[0].TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    set.Descriptions[0].Source = "[b]Film[/b]";
    set.CreatedAt = clock_->Now();
    s.Descriptions[set.ID] = set;
    s.Workflow.Descriptions = api::DescriptionSetRef{set.ID, set.Revision};
    ASSERT_TRUE(vault_->Put(kOwner, id_, "description:" + set.ID.str(),
                            MakePrivateRecord(api::DescriptionInstructions{}), clock_->Now().Add(std::chrono::hours(24))));
    Overwrite(s);
  }

  Result<api::ReleaseWorkflowCurrent> DryRun(Module& module, bool review_only = false, bool no_seed = false,
                                             TrackerIDList trackers = std::nullopt) {
    DryRunUploadsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.ReviewOnly = review_only;
    command.NoSeed = no_seed;
    command.TrackerIDs = std::move(trackers);
    command.IdempotencyKey = "dry-run-" + std::to_string(++commands_);
    return module.Execute(ctx_, kOwner, command);
  }

  Result<api::ReleaseWorkflowCurrent> ExecuteUpload(Module& module, TrackerIDList trackers = std::nullopt,
                                                    api::InteractionMode mode = {}) {
    ExecuteUploadsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.TrackerIDs = std::move(trackers);
    command.Interaction = std::move(mode);
    command.IdempotencyKey = "execute-" + std::to_string(++commands_);
    return module.Execute(ctx_, kOwner, command);
  }

  // The engine fixture's state helpers, for cases that arrange a test through a reference.
  State StoredState() { return Stored(id_); }
  void Store(const State& s) { Overwrite(s); }
  FakeClock& Clock() { return *clock_; }

  Result<PrivateValue> RetainedPlan(const api::UploadDryRunResultID& id) {
    return vault_->Get(kOwner, id_, "upload-plan:" + id.str(), clock_->Now());
  }

  std::shared_ptr<testing::SequentialIDs> ids_ = std::make_shared<testing::SequentialIDs>();
  std::shared_ptr<PrivateArtifactVault> vault_;
  std::shared_ptr<FakeUploadBuilder> builder_ = std::make_shared<FakeUploadBuilder>();
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  int description_sets_ = 0;
  int commands_ = 0;
};

}  // namespace strev::releaseworkflow::upload_stage_testing
