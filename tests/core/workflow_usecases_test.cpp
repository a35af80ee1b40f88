// The release-workflow use cases over the real engine: the configured preparation defaults,
// the operation kind each failure is classified under, and the reads that keep the engine's
// sentinels matchable.
#include <gtest/gtest.h>

#include "api/failure.h"
#include "api/application.h"
#include "core/workflow_usecases.h"
#include "releaseworkflow/errors.h"
#include "usecase_fixture.h"

namespace strev::core {
namespace workflow_usecases_test {

using usecase_fixture::CoreUseCaseTest;
using usecase_fixture::kOwner;

// The failure of a result, if any.
template <class T>
std::optional<Error> failureOf(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

struct DefaultsCase {
  const char* name;
  bool skip_auto_torrent, keep_images, only_id;  // the configuration
  bool skip, keep, only;                         // the request
  bool want_skip, want_keep, want_only;
};

TEST(ContinuationDefaults, SwitchBehavioursOnButNeverOff) {
  const DefaultsCase cases[] = {
      {"nothing configured, nothing asked", false, false, false, false, false, false, false, false, false},
      {"configuration switches each on", true, true, true, false, false, false, true, true, true},
      {"request keeps its own when the configuration is off", false, false, false, true, true, true, true, true, true},
      {"only keep_images configured", false, true, false, false, false, false, false, true, false},
      {"only only_id configured, search skip asked", false, false, true, true, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    config::MetadataConfig defaults;
    defaults.SkipAutoTorrent = c.skip_auto_torrent;
    defaults.KeepImages = c.keep_images;
    defaults.OnlyID = c.only_id;
    api::ContinueReleaseWorkflowRequest request;
    request.Intent.Preparation.emplace();
    request.Intent.Preparation->SourcePath = "/media/Film.mkv";
    request.Intent.Preparation->Search.Skip = c.skip;
    request.Intent.Preparation->Policy.KeepImages = c.keep;
    request.Intent.Preparation->Policy.OnlyID = c.only;
    const api::ContinueReleaseWorkflowRequest before = request;

    const auto out = applyContinuationPreparationDefaults(request, defaults);
    ASSERT_TRUE(out.Intent.Preparation) << c.name;
    EXPECT_EQ(out.Intent.Preparation->Search.Skip, c.want_skip) << c.name;
    EXPECT_EQ(out.Intent.Preparation->Policy.KeepImages, c.want_keep) << c.name;
    EXPECT_EQ(out.Intent.Preparation->Policy.OnlyID, c.want_only) << c.name;
    EXPECT_EQ(request, before) << c.name << ": the caller's request changed";
  }

  // Without a preparation input there is nothing to default.
  config::MetadataConfig all{.SkipAutoTorrent = true, .KeepImages = true, .OnlyID = true};
  api::ContinueReleaseWorkflowRequest bare;
  bare.IdempotencyKey = "k";
  EXPECT_EQ(applyContinuationPreparationDefaults(bare, all), bare);
}

// The defaults reach the engine: the input verifier of the open the continuation makes sees
// them, while the caller's record still reads false.
TEST_F(CoreUseCaseTest, ContinueHandsTheEngineTheConfiguredDefaults) {
  Build({}, config::MetadataConfig{.KeepImages = true});
  api::ContinueReleaseWorkflowRequest request;
  request.IdempotencyKey = "continue-1";
  request.Goal = api::WorkflowGoalPrepared;
  request.Intent.Preparation.emplace();
  request.Intent.Preparation->SourcePath = source_;

  auto view = core_->ContinueReleaseWorkflow(ctx_, kOwner, request);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_FALSE(view->Workflow.ID.empty());
  EXPECT_FALSE(request.Intent.Preparation->Policy.KeepImages);
  std::lock_guard lock(gate_->mu);
  ASSERT_EQ(gate_->seen.size(), 1u);
  EXPECT_TRUE(gate_->seen[0].Policy.KeepImages);
}

TEST(ReleaseWorkflowOperation, KindOfEachCommandType) {
  using namespace releaseworkflow;
  const std::pair<Command, api::OperationKind> cases[] = {
      {CreateWorkflowCommand{}, api::OperationKindPreparation},
      {PrepareReleaseCommand{}, api::OperationKindPreparation},
      {ReplaceFactInstructionsCommand{}, api::OperationKindPreparation},
      {CheckDuplicatesCommand{}, api::OperationKindDuplicateCheck},
      {DecideDuplicatesCommand{}, api::OperationKindDuplicateCheck},
      {CaptureMediaCommand{}, api::OperationKindMedia},
      {SetMediaSelectionCommand{}, api::OperationKindMedia},
      {AttachMediaArtifactsCommand{}, api::OperationKindMedia},
      {DeleteMediaArtifactsCommand{}, api::OperationKindMedia},
      {ReorderMediaArtifactsCommand{}, api::OperationKindMedia},
      {RemoveHostedImagesCommand{}, api::OperationKindMedia},
      {UploadMediaImagesCommand{}, api::OperationKindImageHosting},
      {AnalyzeAudioCommand{}, api::OperationKindAnalyzeAudio},
      {AnalyzeHDRCommand{}, api::OperationKindAnalyzeHDR},
      {GenerateDescriptionsCommand{}, api::OperationKindDescription},
      {ExecuteUploadsCommand{}, api::OperationKindUploadExecute},
      {RetryFailedUploadsCommand{}, api::OperationKindUploadExecute},
      {RetryClientInjectionsCommand{}, api::OperationKindClientInjection},
      {ApproveTrackersCommand{}, api::OperationKindUnknown},
      {CancelWorkflowCommand{}, api::OperationKindUnknown},
      {ProjectTrackersCommand{}, api::OperationKindUploadDryRun},
      {PreflightTrackersCommand{}, api::OperationKindUploadDryRun},
      {DryRunUploadsCommand{}, api::OperationKindUploadDryRun},
      {ResolveActionCommand{}, api::OperationKindUploadDryRun},
      {SaveDescriptionOverrideCommand{}, api::OperationKindUploadDryRun},
      {EvaluateInputReadinessCommand{}, api::OperationKindUploadDryRun},
  };
  for (const auto& [command, want] : cases) EXPECT_EQ(releaseWorkflowOperation(&command), want) << command.name();
  EXPECT_EQ(releaseWorkflowOperation(nullptr), api::OperationKindUploadDryRun);
}

// A failed command carries the kind of its type, whether executed or started; a failed start
// carries no status.
TEST_F(CoreUseCaseTest, FailedCommandsAreClassifiedByTheirType) {
  Build();
  const api::WorkflowID missing("workflow_missing");
  releaseworkflow::ProjectTrackersCommand project;
  project.WorkflowID = missing;
  project.ExpectedRevision = 1;
  project.IdempotencyKey = "project-1";
  releaseworkflow::ApproveTrackersCommand approve;
  approve.WorkflowID = missing;
  approve.ExpectedRevision = 1;
  approve.IdempotencyKey = "approve-1";
  releaseworkflow::CaptureMediaCommand capture;
  capture.WorkflowID = missing;
  capture.ExpectedRevision = 1;
  capture.IdempotencyKey = "capture-1";
  struct Case {
    const char* name;
    std::string owner;
    releaseworkflow::Command command;
    api::OperationKind want;
  };
  const Case cases[] = {
      {"projection of an unknown workflow", std::string(kOwner), project, api::OperationKindUploadDryRun},
      {"tracker approval", std::string(kOwner), approve, api::OperationKindUnknown},
      {"media capture", std::string(kOwner), capture, api::OperationKindMedia},
      {"the engine's refusal of a blank owner", "  ", project, api::OperationKindUploadDryRun},
  };
  for (const auto& c : cases) {
    auto executed = core_->ExecuteReleaseWorkflow(ctx_, c.owner, c.command);
    ASSERT_FALSE(executed) << c.name;
    auto failure = api::AsOperationFailure(executed.error());
    ASSERT_TRUE(failure) << c.name << ": " << executed.error().message();
    EXPECT_EQ(failure->Operation, c.want) << c.name;

    auto started = core_->StartReleaseWorkflow(ctx_, c.owner, c.command);
    ASSERT_FALSE(started) << c.name;
    failure = api::AsOperationFailure(started.error());
    ASSERT_TRUE(failure) << c.name << ": " << started.error().message();
    EXPECT_EQ(failure->Operation, c.want) << c.name;
  }
}

// The reads and the cancellation are wrapped, not classified: the engine's sentinel stays
// matchable behind the fixed prefix.
TEST_F(CoreUseCaseTest, ReadsAndCancellationKeepTheEnginesSentinels) {
  Build();
  const api::WorkflowID missing("workflow_missing");
  const api::WorkflowOperationID operation("operation_missing");
  struct Case {
    std::string prefix;
    std::optional<Error> err;
    Error sentinel;
  };
  const Case cases[] = {
      {"core: current release workflow: ", failureOf(core_->CurrentReleaseWorkflow(ctx_, kOwner, missing)),
       releaseworkflow::ErrNotFound},
      {"core: release workflow operation: ",
       failureOf(core_->ReleaseWorkflowOperation(ctx_, kOwner, missing, operation)), releaseworkflow::ErrNotFound},
      {"core: release workflow operation events: ",
       failureOf(core_->ReleaseWorkflowOperationEvents(ctx_, kOwner, missing, operation, 0, 10)),
       releaseworkflow::ErrNotFound},
      // Cancelling needs the workflow to be the owner's open input.
      {"core: cancel release workflow operation: ",
       failureOf(core_->CancelReleaseWorkflowOperation(ctx_, kOwner, missing, operation)), api::ErrActiveInputChanged},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.err) << c.prefix;
    EXPECT_TRUE(c.err->message().starts_with(c.prefix)) << c.err->message();
    EXPECT_TRUE(c.err->Is(c.sentinel)) << c.err->message();
    EXPECT_FALSE(api::AsOperationFailure(*c.err)) << c.err->message();
  }
}

// Media and analysis reads are classified under their own kinds.
TEST_F(CoreUseCaseTest, MediaAndAnalysisReadsAreClassifiedByKind) {
  Build();
  const api::WorkflowID missing("workflow_missing");
  const api::PublicResourceID artifact("artifact_1");
  const api::AudioAnalysisRef audio{api::AudioAnalysisResultID("audio_1"), 1};
  const api::MediaArtifactSetRef media{api::MediaArtifactSetID("media_1"), 1};
  struct Case {
    const char* name;
    std::optional<Error> err;
    api::OperationKind want;
  };
  const Case cases[] = {
      {"media plan", failureOf(core_->ReleaseWorkflowMediaPlan(ctx_, kOwner, missing)),
       api::OperationKindMedia},
      {"frame preview", failureOf(core_->PreviewReleaseWorkflowFrame(ctx_, kOwner, missing, 1, "", 12.5)),
       api::OperationKindMedia},
      {"preview picture",
       failureOf(core_->OpenReleaseWorkflowPreview(ctx_, kOwner, missing, artifact)),
       api::OperationKindMedia},
      {"staged image",
       failureOf(core_->StageReleaseWorkflowMediaResource(ctx_, kOwner, missing, 1, {"a.png", "not an image", "image/png"})),
       api::OperationKindMedia},
      {"media artifact",
       failureOf(core_->OpenReleaseWorkflowMediaArtifact(ctx_, kOwner, missing, media, artifact)),
       api::OperationKindMedia},
      {"audio artifact",
       failureOf(core_->OpenReleaseWorkflowAudioAnalysisArtifact(ctx_, kOwner, missing, audio, artifact)),
       api::OperationKindAnalyzeAudio},
      {"audio artifact path",
       failureOf(core_->ReleaseWorkflowAudioAnalysisArtifactPath(ctx_, kOwner, missing, audio, artifact)),
       api::OperationKindAnalyzeAudio},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    auto failure = api::AsOperationFailure(*c.err);
    ASSERT_TRUE(failure) << c.name << ": " << c.err->message();
    EXPECT_EQ(failure->Operation, c.want) << c.name;
  }
}

TEST_F(CoreUseCaseTest, UploadsAndFeedbackAreClassifiedAsUploads) {
  Build();
  api::CreateReleaseWorkflowUploadRequest upload;  // no source: the engine refuses it
  upload.IdempotencyKey = "upload-1";
  auto started = core_->StartReleaseWorkflowUpload(ctx_, kOwner, upload);
  ASSERT_FALSE(started);
  ASSERT_TRUE(api::AsOperationFailure(started.error())) << started.error().message();
  EXPECT_EQ(api::AsOperationFailure(started.error())->Operation, api::OperationKindUploadExecute);

  // Without a live-test policy the engine refuses a live-test upload.
  EXPECT_FALSE(core_->LiveTestEnabled());
  auto live = core_->StartLiveTestReleaseWorkflowUpload(ctx_, kOwner, upload);
  ASSERT_FALSE(live);
  ASSERT_TRUE(api::AsOperationFailure(live.error())) << live.error().message();
  EXPECT_EQ(api::AsOperationFailure(live.error())->Operation, api::OperationKindUploadDryRun);

  api::ReleaseWorkflowUploadFeedback feedback;
  feedback.IdempotencyKey = "feedback-1";
  auto answered = core_->SubmitReleaseWorkflowUploadFeedback(ctx_, kOwner, api::WorkflowID("workflow_missing"), feedback);
  ASSERT_FALSE(answered);
  ASSERT_TRUE(api::AsOperationFailure(answered.error())) << answered.error().message();
  EXPECT_EQ(api::AsOperationFailure(answered.error())->Operation, api::OperationKindUploadExecute);
}

TEST(LiveTestEnabled, FollowsThePolicy) {
  Core without;
  EXPECT_FALSE(without.LiveTestEnabled());
  Core with;
  auto policy = api::LiveTestPolicy::New("run-1", "/tmp/live-test-journal", 4);
  ASSERT_TRUE(policy) << policy.error().message();
  coreTestAccess::liveTest(with) = *policy;
  EXPECT_TRUE(with.LiveTestEnabled());
}

}  // namespace workflow_usecases_test
}  // namespace strev::core
