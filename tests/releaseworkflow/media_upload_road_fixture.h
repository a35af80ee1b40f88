// The media-and-upload road through the engine's commands on a real database file and the
// on-disk vault: a workflow prepared, projected, preflighted, checked and approved for AAA and
// BBB with scripted ports, whose retained evidence and media are durable values the vault
// writes to disk (so a module opened later over the same files finds them), a media port that
// captures four screenshots and hosts images (answering "unknown" on the runs a test asks
// for), the scripted description builder and the scripted upload-plan builder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "base/strings.h"
#include "description_fixture.h"
#include "releaseworkflow/image_hosting_stage.h"
#include "releaseworkflow/media_capture_stage.h"
#include "releaseworkflow/private_vault.h"
#include "tracker_stage_fixture.h"
#include "upload_stage_fixture.h"

namespace strev::releaseworkflow::media_upload_road {

using testing::kOwner;

inline constexpr std::string_view kEvidenceKind = "test/road-evidence";
inline constexpr std::string_view kMediaKind = "test/road-media";

// Duplicate evidence the vault keeps on disk.
struct RoadEvidence final : DurablePrivateResource {
  explicit RoadEvidence(std::string tag) : tag(std::move(tag)) {}
  Result<Encoded> MarshalPrivateResource() const override { return Encoded{std::string(kEvidenceKind), tag}; }
  std::string tag;
};

// Retained media the vault keeps on disk.
struct RoadMedia final : RetainedMediaResource, DurablePrivateResource {
  explicit RoadMedia(std::string tag) : tag(std::move(tag)) {}
  Result<Encoded> MarshalPrivateResource() const override { return Encoded{std::string(kMediaKind), tag}; }
  std::string tag;
};

inline std::vector<PrivateResourceCodec> RoadCodecs() {
  return {
      {std::string(kEvidenceKind),
       [](std::string_view bytes) -> Result<PrivateValue> { return std::make_shared<RoadEvidence>(std::string(bytes)); },
       nullptr, false},
      {std::string(kMediaKind),
       [](std::string_view bytes) -> Result<PrivateValue> { return std::make_shared<RoadMedia>(std::string(bytes)); },
       nullptr, false},
  };
}

inline std::vector<std::string> RoadIDs(const std::vector<api::PublicResourceID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

// Captures screenshots shot_1..shot_4 (all selected) and hosts the named images on "imgbox"
// inside one "image_hosting" effect; the runs numbered in `unknown_runs` answer an unknown
// outcome without hosting anything.
class RoadMediaPort final : public MediaArtifactBuilder, public MediaArtifactMutator {
 public:
  Result<BuiltMediaArtifacts> Build(Context&, const api::ReleaseRef&, const api::TrackerReleaseProjectionSet& projections,
                                    const api::MediaCaptureInstructions&, const Time&) override {
    ++captures;
    BuiltMediaArtifacts built;
    built.Media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    built.Media.RequirementsFingerprint = *mediaRequirementsFingerprint(projections.Projections);
    built.Media.AutomaticScreenshotSelection = true;
    built.Media.Status = api::StageStatusPartial;
    for (int i = 1; i <= 4; ++i) {
      api::MediaArtifact a;
      a.ID = api::PublicResourceID("shot_" + std::to_string(i));
      a.Kind = api::MediaArtifactScreenshot;
      a.Purpose = api::ScreenshotPurposeFinal;
      a.Selected = true;
      a.Index = i;
      a.Order = i;
      a.Width = 1920;
      a.Height = 1080;
      built.Media.Artifacts.push_back(a);
    }
    built.Retained = std::make_shared<RoadMedia>("captured");
    return built;
  }

  Result<MutatedMedia> Attach(Context&, const api::ReleaseRef&, const api::TrackerReleaseProjectionSet&,
                              const std::optional<api::MediaArtifactSet>&, const PrivateValue&,
                              const std::vector<StagedMediaAttachment>&, const Time&) override {
    return Error::New("attachments are not part of this road");
  }

  Result<HostedMedia> UploadImages(Context& ctx, const api::ReleaseRef&,
                                   const api::TrackerReleaseProjectionSet& projections,
                                   const api::MediaArtifactSet& media, const PrivateValue&,
                                   const std::vector<api::PublicResourceID>& ids, std::string_view host, bool,
                                   const std::optional<std::string>&, const Time&) override {
    hosted_ids.push_back(ids);
    const int run = static_cast<int>(hosted_ids.size());
    if (std::find(unknown_runs.begin(), unknown_runs.end(), run) != unknown_runs.end()) {
      api::OperationFailure failure{api::FailureUnknownSubmissionOutcome, api::OperationKindImageHosting, {}, {},
                                    "The image host did not answer.", api::RecoveryConfirm};
      return api::NewOperationError(failure, Error::New("image host timed out"));
    }
    api::WorkflowExternalEffect effect;
    effect.Kind = api::EffectKindImageHosting;
    effect.ScopeID = workflowImageHostingEffectScope(host, projections);
    effect.SemanticFingerprint = api::WorkflowFingerprint(std::string(64, 'h'));
    auto receipt = TRY(api::BeginWorkflowExternalEffect(ctx, effect));
    HostedMedia hosted;
    hosted.Media = media;
    api::HostedImageAttempt attempt;
    attempt.ID = api::PublicResourceID("host_" + std::to_string(run));
    attempt.Host = "imgbox";
    attempt.UsageScope = "global";
    attempt.Status = api::StageStatusCompleted;
    attempt.ArtifactIDs = ids;
    for (const auto& p : projections.Projections) attempt.TrackerIDs.push_back(p.TrackerID);
    for (const auto& id : ids) {
      api::MediaArtifact copy;
      copy.ID = api::PublicResourceID("hosted_" + id.str());
      copy.Kind = api::MediaArtifactHostedImage;
      copy.Purpose = api::ScreenshotPurposeFinal;
      copy.Selected = true;
      copy.Source = id.str();
      copy.Host = "imgbox";
      copy.URL = "https://imgbox.example/" + id.str() + ".png";
      hosted.Media.Artifacts.push_back(copy);
      attempt.Results.push_back(copy);
    }
    hosted.Attempts.push_back(attempt);
    hosted.Retained = std::make_shared<RoadMedia>("hosted");
    TRY(api::CompleteWorkflowExternalEffect(ctx, receipt, true));
    return hosted;
  }

  Result<MutatedMedia> RemoveHostedImages(Context&, const api::ReleaseRef&, const api::MediaArtifactSet&,
                                          const PrivateValue&, const std::vector<api::PublicResourceID>&,
                                          const Time&) override {
    return Error::New("removal is not part of this road");
  }

  int captures = 0;
  std::vector<int> unknown_runs;
  std::vector<std::vector<api::PublicResourceID>> hosted_ids;
};

// "<kind>_" and a counter from `first` written as 32 hexadecimal digits: processes that share
// a database number their ids apart.
class RoadIDGenerator final : public IDGenerator {
 public:
  explicit RoadIDGenerator(uint64_t first) : next_(first) {}
  Result<std::string> NewID(std::string_view kind) override {
    return fmt::format("{}_{:032x}", TrimSpace(kind), next_.fetch_add(1));
  }

 private:
  std::atomic<uint64_t> next_;
};

// The scripted ports of one road; a module opened later takes the same ones.
struct RoadPorts {
  RoadPorts() {
    projector->tweak = [](TrackerProjectionBuild& build) {
      for (auto& p : build.Projections.Projections) {
        p.CriteriaFingerprint = *api::CanonicalWorkflowFingerprint(p.DuplicateCriteria);
        p.Artifacts.ScreenshotCount = 2;
        p.Artifacts.Description = true;
        p.DescriptionGroup = "Main";
      }
    };
    dupes->script = [](const api::TrackerReleaseProjectionSet& set, const Time& now, const DuplicateAssessmentReuse*) {
      BuiltDupeAssessment built = dupe_stage_testing::ScriptedDupeBuilder::DefaultBuild(set, now);
      for (size_t i = 0; i < set.Projections.size(); ++i) built.Assessment.Results[i].Criteria = set.Projections[i].DuplicateCriteria;
      built.Evidence = std::make_shared<RoadEvidence>("evidence");
      return Result<BuiltDupeAssessment>(std::move(built));
    };
  }

  std::vector<Option> Options() const {
    return {WithTrackerProjectionBuilder(projector), WithTrackerPreflightBuilder(preflight),
            WithDupeAssessmentBuilder(dupes),        WithMediaArtifactBuilder(media),
            WithDescriptionBuilder(descriptions),    WithUploadPlanBuilder(uploads)};
  }

  std::shared_ptr<tracker_stage_fixture::FakeProjector> projector =
      std::make_shared<tracker_stage_fixture::FakeProjector>();
  std::shared_ptr<tracker_stage_fixture::FakePreflight> preflight =
      std::make_shared<tracker_stage_fixture::FakePreflight>();
  std::shared_ptr<dupe_stage_testing::ScriptedDupeBuilder> dupes =
      std::make_shared<dupe_stage_testing::ScriptedDupeBuilder>();
  std::shared_ptr<RoadMediaPort> media = std::make_shared<RoadMediaPort>();
  std::shared_ptr<description_testing::ScriptedDescriptionBuilder> descriptions =
      std::make_shared<description_testing::ScriptedDescriptionBuilder>();
  std::shared_ptr<upload_stage_testing::FakeUploadBuilder> uploads =
      std::make_shared<upload_stage_testing::FakeUploadBuilder>();
};

class MediaUploadRoadTest : public tracker_stage_fixture::TrackerStageTest {
 protected:
  MediaUploadRoadTest() {
    decision_mode_ = TrackerDecisionPostDupeGate;
    preparer_->DuplicateFunc = [](Context&, const api::DuplicateCheckInput&) {
      return Result<api::DuplicateSubject>(api::DuplicateSubject{});
    };
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenProcess());
    ASSERT_NO_FATAL_FAILURE(CreateAndPrepare());
  }

  void CreateAndPrepare() {
    CreateWorkflowCommand create;
    create.WorkflowID = api::WorkflowID("workflow_road");
    create.SourcePath = tracker_stage_fixture::kSource;
    create.TrackerDecisionMode = decision_mode_;
    create.IdempotencyKey = "create-road";
    auto created = module_->Execute(ctx_, kOwner, create);
    ASSERT_TRUE(created) << created.error().message();
    workflow_ = create.WorkflowID;
    PrepareReleaseCommand prepare;
    prepare.Input.SourcePath = tracker_stage_fixture::kSource;
    auto prepared = Run(prepare);
    ASSERT_TRUE(prepared) << prepared.error().message();
  }

  // A module as a new process opens it: a fresh vault over the same directory and a new
  // engine (its own process epoch) over the same database file, with the same ports.
  // Set before OpenProcess: the engine keeps the installation's active input in the database.
  bool with_active_inputs_ = false;

  void OpenProcess() {
    if (module_) (void)module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10)));
    module_.reset();
    auto vault = PrivateArtifactVault::New(vault_dir_, RoadCodecs());
    ASSERT_TRUE(vault) << vault.error().message();
    vault_ = std::shared_ptr<PrivateArtifactVault>(std::move(*vault));
    std::vector<Option> options = {WithClock(clock_), WithIDGenerator(road_ids_)};
    if (timings_) options.push_back(WithOperationTimings(*timings_));
    for (auto& option : ports_.Options()) options.push_back(std::move(option));
    if (with_active_inputs_) {
      options.push_back(WithActiveInputs(db_.shared_store(), [](Context&, const api::PrepareInput&) -> Result<api::InputRecord> {
        return Error::New("no input is opened on this road");
      }));
    }
    auto module = Module::New(repo_, vault_, preparer_, std::move(options));
    ASSERT_TRUE(module) << module.error().message();
    module_ = std::move(*module);
  }

  // Runs `command` for the road's workflow at its stored revision under a fresh key.
  template <class C>
  Result<api::ReleaseWorkflowCurrent> Run(C command) {
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.IdempotencyKey = "road-" + std::to_string(++keys_);
    return module_->Execute(ctx_, kOwner, command);
  }

  template <class C>
  C OnMedia(std::vector<std::string> ids) {
    C command;
    command.Media = *Stored(workflow_).Workflow.Media;
    for (auto& id : ids) command.ArtifactIDs.emplace_back(std::move(id));
    return command;
  }

  api::MediaArtifactSet CurrentMedia() {
    const State s = Stored(workflow_);
    return s.Media.at(s.Workflow.Media->ID);
  }

  std::vector<std::string> SelectedInOrder(api::MediaArtifactSet media, const api::MediaArtifactKind& kind) {
    std::stable_sort(media.Artifacts.begin(), media.Artifacts.end(),
                     [](const auto& a, const auto& b) { return a.Order < b.Order; });
    std::vector<std::string> ids;
    for (const auto& a : media.Artifacts) {
      if (a.Selected && a.Kind == kind) ids.push_back(a.ID.str());
    }
    return ids;
  }

  // The pending actions of the stored header.
  std::vector<api::RequiredAction> Pending() {
    std::vector<api::RequiredAction> pending;
    for (const auto& a : Stored(workflow_).Workflow.RequiredActions) {
      if (a.Status.str().empty() || a.Status == api::RequiredActionStatusPending) pending.push_back(a);
    }
    return pending;
  }

  Result<api::ReleaseWorkflowCurrent> AnswerNotCompleted(const api::RequiredActionID& action) {
    ResolveActionCommand resolve;
    resolve.Answer.ActionID = action;
    resolve.Answer.WorkflowRevision = Revision();
    resolve.Answer.SelectedValues = {"not_completed"};
    return Run(resolve);
  }

  // Projection, preflight, duplicate check and the approval of both trackers.
  void RoadToApproval() {
    auto projected = Run(ProjectCommand());
    ASSERT_TRUE(projected) << projected.error().message();
    auto preflighted = Run(PreflightCommand());
    ASSERT_TRUE(preflighted) << preflighted.error().message();
    CheckDuplicatesCommand check;
    check.CheckOrdinal = 1;
    auto checked = Run(check);
    ASSERT_TRUE(checked) << checked.error().message();

    auto view = module_->Current(ctx_, kOwner, workflow_);
    ASSERT_TRUE(view) << view.error().message();
    ApproveTrackersCommand approve;
    for (const auto& a : view->Continuation.RequiredActions) {
      if (a.Kind == api::RequiredActionApproveTrackers) approve.Approval.ActionID = a.ID;
    }
    ASSERT_FALSE(approve.Approval.ActionID.empty()) << "no approval action offered";
    const State s = Stored(workflow_);
    approve.Approval.Dupes = *s.Workflow.Dupes;
    approve.Approval.InputFingerprint = s.Dupes.at(s.Workflow.Dupes->ID).InputFingerprint;
    approve.Approval.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    auto approved = Run(approve);
    ASSERT_TRUE(approved) << approved.error().message();
  }

  // Capture, hosting (answered at once) and descriptions: the road ready for its dry run.
  void RoadToDescriptions() {
    ASSERT_NO_FATAL_FAILURE(RoadToApproval());
    auto captured = Run(CaptureMediaCommand{});
    ASSERT_TRUE(captured) << captured.error().message();
    auto hosted = Run(OnMedia<UploadMediaImagesCommand>({}));
    ASSERT_TRUE(hosted) << hosted.error().message();
    auto described = Run(GenerateDescriptionsCommand{});
    ASSERT_TRUE(described) << described.error().message();
  }

  RoadPorts ports_;
  std::string vault_dir_ = dir_.File("vault");
  std::shared_ptr<RoadIDGenerator> road_ids_ = std::make_shared<RoadIDGenerator>(1);
  std::optional<OperationTimings> timings_;
  std::shared_ptr<PrivateArtifactVault> vault_;
  int keys_ = 0;
};

}  // namespace strev::releaseworkflow::media_upload_road
