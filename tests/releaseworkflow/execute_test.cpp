// Synchronous execution on a real database file: creation and its key, receipts and
// replays, revision checks, the stage table, cancellation before the commit (and the results
// that must be committed despite it), live-test refusals.
#include <gtest/gtest.h>

#include "api/application.h"
#include "api/failure.h"
#include "base/strings.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace execute_test {

using testing::EngineTest;
using testing::kOwner;

SetAudioAnalysisEnabledCommand Audio(const api::WorkflowID& id, api::WorkflowRevision expected, bool enabled,
                                     std::string key) {
  SetAudioAnalysisEnabledCommand c;
  c.WorkflowID = id;
  c.ExpectedRevision = expected;
  c.Enabled = enabled;
  c.IdempotencyKey = std::move(key);
  return c;
}

int64_t ReceiptRows(db::Conn& raw) {
  return db::testing::QueryInt(raw, "SELECT COUNT(*) FROM release_workflow_receipts");
}

class ExecuteTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule();
    ASSERT_TRUE(module_);
    id_ = CreateWorkflow(*module_).Workflow.ID;
  }
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(ExecuteTest, CreateWithOneKeyMakesOneWorkflowAtRevisionOne) {
  CreateWorkflowCommand again;
  again.SourcePath = "/media/Film.2001.mkv";
  again.IdempotencyKey = "create-1";
  auto replay = module_->Execute(ctx_, kOwner, again);
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(replay->Workflow.ID, id_);
  EXPECT_EQ(replay->Workflow.Revision, 1u);
  ASSERT_TRUE(replay->FactInstructions);
  EXPECT_EQ(replay->FactInstructions->ID, replay->Workflow.FactInstructions.ID);
  EXPECT_EQ(StateRows(), 1);

  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusDraft);
  EXPECT_EQ(stored.SourcePath, "/media/Film.2001.mkv");
  EXPECT_EQ(stored.ProcessEpoch, module_->coordinator().ProcessEpoch());
  EXPECT_EQ(stored.FactInstructions.size(), 1u);
  EXPECT_TRUE(stored.Releases.empty());
  EXPECT_TRUE(stored.Receipts.empty());
}

TEST_F(ExecuteTest, CreateKeyReusedForAnotherCommandIsAnIdempotencyConflict) {
  CreateWorkflowCommand other;
  other.SourcePath = "/media/Another.Film.2002.mkv";
  other.IdempotencyKey = "create-1";
  auto conflict = module_->Execute(ctx_, kOwner, other);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrIdempotencyConflict)) << conflict.error().message();
  EXPECT_EQ(StateRows(), 1);
}

TEST_F(ExecuteTest, CreateNamingAnExistingWorkflowIsARevisionConflict) {
  CreateWorkflowCommand same_id;
  same_id.WorkflowID = id_;
  same_id.IdempotencyKey = "create-2";
  auto conflict = module_->Execute(ctx_, kOwner, same_id);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrRevisionConflict)) << conflict.error().message();
}

TEST_F(ExecuteTest, KeyedCommandAppliesOnceAndReplaysEvenWithAStaleRevision) {
  auto first = module_->Execute(ctx_, kOwner, Audio(id_, 1, true, "audio-on"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Workflow.Revision, 2u);
  EXPECT_TRUE(first->Workflow.AudioAnalysisEnabled);

  clock_->Advance(std::chrono::minutes(1));
  auto replay = module_->Execute(ctx_, kOwner, Audio(id_, 1, true, "audio-on"));
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(*replay, *first);
  EXPECT_EQ(Stored(id_).Workflow.Revision, 2u);
  EXPECT_EQ(ReceiptRows(db_.raw()), 1);

  auto changed = module_->Execute(ctx_, kOwner, Audio(id_, 1, false, "audio-on"));
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().Is(ErrIdempotencyConflict)) << changed.error().message();
}

TEST_F(ExecuteTest, KeylessCommandSentTwiceAppliesOnce) {
  auto first = module_->Execute(ctx_, kOwner, Audio(id_, 1, true, ""));
  ASSERT_TRUE(first) << first.error().message();
  auto second = module_->Execute(ctx_, kOwner, Audio(id_, 1, true, "   "));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->Workflow.Revision, 2u);
  EXPECT_EQ(Stored(id_).Workflow.Revision, 2u);
  EXPECT_EQ(ReceiptRows(db_.raw()), 1);
}

TEST_F(ExecuteTest, StaleRevisionWithANewKeyIsARevisionConflictAndSavesNothing) {
  ASSERT_TRUE(module_->Execute(ctx_, kOwner, Audio(id_, 1, true, "k1")));
  auto stale = module_->Execute(ctx_, kOwner, Audio(id_, 1, false, "k2"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrRevisionConflict)) << stale.error().message();
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Revision, 2u);
  EXPECT_TRUE(stored.Workflow.AudioAnalysisEnabled);
  EXPECT_EQ(stored.Receipts.size(), 1u);
}

TEST_F(ExecuteTest, UnknownWorkflowIsNotFound) {
  auto missing = module_->Execute(ctx_, kOwner, Audio(api::WorkflowID("workflow_missing"), 1, true, "k"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotFound)) << missing.error().message();
  EXPECT_TRUE(HasPrefix(missing.error().message(), "release workflow load: ")) << missing.error().message();
}

TEST_F(ExecuteTest, CancellingACompletedWorkflowIsAnInvalidTransition) {
  State state = Stored(id_);
  testing::SetRoadRefs(state.Workflow);
  state.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
  state.Workflow.Status = api::WorkflowStatusCompleted;
  state.Workflow.Revision = 2;
  Overwrite(state);

  CancelWorkflowCommand cancel;
  cancel.WorkflowID = id_;
  cancel.ExpectedRevision = 2;
  cancel.IdempotencyKey = "cancel";
  auto refused = module_->Execute(ctx_, kOwner, cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow invalid transition: terminal workflow cannot be canceled");
  EXPECT_TRUE(refused.error().Is(ErrInvalidTransition));
  EXPECT_EQ(Stored(id_).Workflow.Revision, 2u);
}

TEST_F(ExecuteTest, CancelClearsTheRoadAndKeepsOnlyTheFactInstructions) {
  ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "media:media_1", MakePrivateRecord(1)));
  CancelWorkflowCommand cancel;
  cancel.WorkflowID = id_;
  cancel.ExpectedRevision = 1;
  cancel.IdempotencyKey = "cancel";
  auto canceled = module_->Execute(ctx_, kOwner, cancel);
  ASSERT_TRUE(canceled) << canceled.error().message();
  EXPECT_EQ(canceled->Workflow.Status, api::WorkflowStatusCanceled);
  EXPECT_EQ(canceled->Workflow.Revision, 2u);
  EXPECT_FALSE(private_->Get(kOwner, id_, "media:media_1", clock_->Now()));
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusCanceled);
  EXPECT_EQ(stored.Workflow.FactInstructions, canceled->Workflow.FactInstructions);
}

TEST_F(ExecuteTest, DisablingAudioOnACompletedWorkflowReopensIt) {
  State state = Stored(id_);
  testing::SetRoadRefs(state.Workflow);
  state.Workflow.AudioAnalysisEnabled = true;
  state.Workflow.AudioAnalysis = api::AudioAnalysisRef{api::AudioAnalysisResultID("audio_1"), 1};
  state.Workflow.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 1};
  state.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
  state.Workflow.Status = api::WorkflowStatusCompleted;
  state.PendingAudioAnalysis = api::AudioAnalysisRef{api::AudioAnalysisResultID("audio_2"), 1};
  state.Workflow.Revision = 2;
  Overwrite(state);

  auto disabled = module_->Execute(ctx_, kOwner, Audio(id_, 2, false, "off"));
  ASSERT_TRUE(disabled) << disabled.error().message();
  const api::ReleaseWorkflow& h = disabled->Workflow;
  EXPECT_FALSE(h.AudioAnalysisEnabled);
  EXPECT_FALSE(h.AudioAnalysis || h.Descriptions || h.DryRun || h.UploadResult);
  EXPECT_TRUE(h.Media);
  EXPECT_EQ(h.Status, api::WorkflowStatusActive);
  EXPECT_FALSE(Stored(id_).PendingAudioAnalysis);
}

TEST_F(ExecuteTest, StagesThisBuildDoesNotCarryAreRefusedByNameAndSaveNothing) {
  SelectHDRComparisonCommand select;
  select.WorkflowID = id_;
  select.ExpectedRevision = 1;
  select.Release = api::ReleaseRef{"/media/Film.mkv", 1};
  select.SourcePath = "/media/Film.HDR.mkv";
  select.IdempotencyKey = "select";
  auto refused = module_->Execute(ctx_, kOwner, select);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrStageUnavailable));
  EXPECT_EQ(refused.error().message(),
            "release workflow stage \"select_hdr_comparison\": stage is not available in this build");
  EXPECT_EQ(Stored(id_).Workflow.Revision, 1u);
}

TEST_F(ExecuteTest, CompositeCommandIsRefusedAsAStage) {
  CompositeUploadCommand composite;
  composite.WorkflowID = id_;
  composite.ExpectedRevision = 1;
  composite.Goal = api::WorkflowGoalDryRun;
  composite.IdempotencyKey = "c";
  auto refused = module_->Execute(ctx_, kOwner, composite);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow composite command cannot update one workflow stage");
}

TEST_F(ExecuteTest, RefusesBlankOwnerAndAnEndedContext) {
  auto blank = module_->Execute(ctx_, "  ", Audio(id_, 1, true, "k"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "release workflow: owner and command are required");

  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  auto canceled = module_->Execute(ended, kOwner, Audio(id_, 1, true, "k"));
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message(), "release workflow command: context canceled");
}

TEST_F(ExecuteTest, RetiredRuntimeGenerationRefusesAndBorrowsAreReleased) {
  int borrowed = 0;
  int released = 0;
  bool retired = false;
  module_->SetOperationLifetime([&]() -> std::pair<std::function<void()>, bool> {
    if (retired) return {nullptr, false};
    ++borrowed;
    return {[&] { ++released; }, true};
  });
  ASSERT_TRUE(module_->Execute(ctx_, kOwner, Audio(id_, 1, true, "k")));
  EXPECT_EQ(borrowed, 1);
  EXPECT_EQ(released, 1);
  retired = true;
  auto refused = module_->Execute(ctx_, kOwner, Audio(id_, 2, false, "k2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow: runtime generation retired");
}

TEST_F(ExecuteTest, ConfigActivationGuardIsCheckedBeforeAnyRead) {
  auto guarded = NewModule({WithConfigActivationGuard(
      [](Context&) -> Result<void> { return api::ErrConfigActivationGenerationChanged; })});
  auto refused = guarded->Execute(ctx_, kOwner, Audio(api::WorkflowID("workflow_missing"), 1, true, "k"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow: config activation admission: config activation: generation changed");
}

// ---- the stage table, cancellation before the commit ----

// A stage that produces the given result, retains a companion for it, then sees its
// caller cancel (as if the cancellation arrived while the stage finished).
struct CancellingStage {
  Context caller = Context::Background();
  std::function<void(State&, api::ReleaseWorkflowCurrent&)> produce;

  template <class C>
  StageOperation<C> As() {
    return [this](StageCall& call, const C&) -> Result<api::ReleaseWorkflowCurrent> {
      api::ReleaseWorkflowCurrent result;
      testing::SetRoadRefs(call.state.Workflow);
      produce(call.state, result);
      caller.Cancel();
      return result;
    };
  }
};

class CommitTest : public EngineTest {
 public:
  void SetUp() override {
    caller_ = Context::Background().WithCancel();
    stage_.caller = caller_;
    StageOperations stages = DefaultStageOperations();
    stages.checkDuplicates = stage_.As<CheckDuplicatesCommand>();
    stages.executeUploads = stage_.As<ExecuteUploadsCommand>();
    stages.retryFailedUploads = stage_.As<RetryFailedUploadsCommand>();
    stages.retryClientInjections = stage_.As<RetryClientInjectionsCommand>();
    stages.uploadMediaImages = stage_.As<UploadMediaImagesCommand>();
    stages.analyzeAudio = stage_.As<AnalyzeAudioCommand>();
    module_ = NewModule({WithStageOperations(stages)});
    ASSERT_TRUE(module_);
    id_ = CreateWorkflow(*module_).Workflow.ID;
  }

  template <class C>
  C Target(std::string key) {
    C c;
    c.WorkflowID = id_;
    c.ExpectedRevision = 1;
    c.IdempotencyKey = std::move(key);
    return c;
  }

  Context caller_ = Context::Background();
  CancellingStage stage_;
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(CommitTest, CancelledDuplicateCheckIsNotCommittedAndDropsItsEvidence) {
  stage_.produce = [&](State& state, api::ReleaseWorkflowCurrent& result) {
    state.Workflow.Media.reset();
    state.Workflow.Descriptions.reset();
    state.Workflow.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_new"), 2};
    result.Dupes = testing::Dupes("dupes_new");
    ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "dupe:dupes_new", MakePrivateRecord(7)));
  };
  auto refused = module_->Execute(caller_, kOwner, Target<CheckDuplicatesCommand>("dupes"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow command canceled before commit: context canceled");
  EXPECT_TRUE(refused.error().Is(ErrCanceled));
  EXPECT_FALSE(private_->Get(kOwner, id_, "dupe:dupes_new", clock_->Now()));
  EXPECT_EQ(Stored(id_).Workflow.Revision, 1u);
}

// Work whose remote effects may already have happened, or an analysis stopped by the
// cancellation itself: the result is committed on a context detached from the caller.
struct DetachedCase {
  std::string name;
  std::function<Command(CommitTest&)> command;
  std::function<void(State&, api::ReleaseWorkflowCurrent&)> produce;
  bool committed;
};
void PrintTo(const DetachedCase& c, std::ostream* os) { *os << c.name; }


class DetachedCommitTest : public CommitTest, public ::testing::WithParamInterface<DetachedCase> {};

TEST_P(DetachedCommitTest, CommitsOnlyWhatMustSurviveTheCancellation) {
  stage_.produce = GetParam().produce;
  auto result = module_->Execute(caller_, kOwner, GetParam().command(*this));
  State stored = Stored(id_);
  if (GetParam().committed) {
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(stored.Workflow.Revision, 2u);
    EXPECT_EQ(stored.Receipts.size(), 1u);
  } else {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Is(ErrCanceled));
    EXPECT_EQ(stored.Workflow.Revision, 1u);
  }
}

void uploaded(State& state, api::ReleaseWorkflowCurrent& result) {
  state.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_new"), 2};
  result.UploadResult = testing::Upload("upload_new");
}

void audioStatus(State& state, api::ReleaseWorkflowCurrent& result, api::StageStatus status) {
  state.Workflow.AudioAnalysisEnabled = true;
  state.Workflow.AudioAnalysis = api::AudioAnalysisRef{api::AudioAnalysisResultID("audio_new"), 2};
  api::AudioAnalysisResult audio;
  audio.ID = api::AudioAnalysisResultID("audio_new");
  audio.Status = std::move(status);
  result.AudioAnalysis = audio;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DetachedCommitTest,
    ::testing::Values(
        DetachedCase{"execute_uploads", [](CommitTest& t) -> Command { return t.Target<ExecuteUploadsCommand>("k"); },
                     uploaded, true},
        DetachedCase{"retry_failed_uploads",
                     [](CommitTest& t) -> Command { return t.Target<RetryFailedUploadsCommand>("k"); }, uploaded,
                     true},
        DetachedCase{"retry_client_injections",
                     [](CommitTest& t) -> Command { return t.Target<RetryClientInjectionsCommand>("k"); }, uploaded,
                     true},
        DetachedCase{"upload_media_images",
                     [](CommitTest& t) -> Command { return t.Target<UploadMediaImagesCommand>("k"); },
                     [](State& state, api::ReleaseWorkflowCurrent& result) {
                       state.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_new"), 2};
                       result.Media = testing::Media("media_new");
                     },
                     true},
        DetachedCase{"analysis_canceled", [](CommitTest& t) -> Command { return t.Target<AnalyzeAudioCommand>("k"); },
                     [](State& s, api::ReleaseWorkflowCurrent& r) { audioStatus(s, r, api::StageStatusCanceled); },
                     true},
        DetachedCase{"analysis_completed",
                     [](CommitTest& t) -> Command { return t.Target<AnalyzeAudioCommand>("k"); },
                     [](State& s, api::ReleaseWorkflowCurrent& r) { audioStatus(s, r, api::StageStatusCompleted); },
                     false},
        DetachedCase{"execute_uploads_without_result",
                     [](CommitTest& t) -> Command { return t.Target<ExecuteUploadsCommand>("k"); },
                     [](State&, api::ReleaseWorkflowCurrent&) {}, false}),
    [](const ::testing::TestParamInfo<DetachedCase>& info) { return info.param.name; });

// ---- live test ----

TEST_F(EngineTest, LiveTestRefusesSubmissionsAndCountsThem) {
  auto policy = api::LiveTestPolicy::New("run-1", "/tmp/journal.jsonl", 4);
  ASSERT_TRUE(policy);
  auto module = NewModule({WithLiveTestPolicy(*policy)});
  const api::WorkflowID id = CreateWorkflow(*module).Workflow.ID;

  ExecuteUploadsCommand upload;
  upload.WorkflowID = id;
  upload.ExpectedRevision = 1;
  upload.IdempotencyKey = "u";
  auto refused = module->Execute(ctx_, kOwner, upload);
  ASSERT_FALSE(refused);
  auto failure = api::AsOperationFailure(refused.error());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code, api::FailureLiveTestMutationDisabled);
  EXPECT_EQ(failure->Operation, api::OperationKindUploadExecute);
  EXPECT_TRUE(HasPrefix(refused.error().message(), "live-test workflow command: Live testing prohibits"));
  EXPECT_EQ((*policy)->Snapshot().tracker_mutations, 1u);

  RetryClientInjectionsCommand inject;
  inject.WorkflowID = id;
  inject.ExpectedRevision = 1;
  inject.IdempotencyKey = "i";
  ASSERT_FALSE(module->Execute(ctx_, kOwner, inject));
  EXPECT_EQ((*policy)->Snapshot().client_mutations, 1u);

  DryRunUploadsCommand dry;
  dry.WorkflowID = id;
  dry.ExpectedRevision = 1;
  dry.IdempotencyKey = "d";
  auto passed = module->Execute(ctx_, kOwner, dry);
  ASSERT_FALSE(passed);
  // Past the live-test gate: the stage itself answers.
  EXPECT_EQ(passed.error().message(), "release workflow invalid transition: upload execution builder is unavailable");
}

}  // namespace execute_test
}  // namespace strev::releaseworkflow
