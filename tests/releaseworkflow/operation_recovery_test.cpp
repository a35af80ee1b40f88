// Recovery of operations that a dead process left queued or running: what the next process
// does with each, decided by the work row and the retained command.
#include <gtest/gtest.h>

#include "json/codec.h"
#include "operation_fixture.h"
#include "releaseworkflow/operation_command.h"

namespace strev::releaseworkflow {
namespace operation_recovery_test {

using testing::kOwner;
using testing::OperationTest;

constexpr std::string_view kDeadEpoch = "process_0000000000000000000000000000dead";
const api::WorkflowOperationID kDeadOperation("operation_0000000000000000000000000000dead");

enum class Work { kNone, kOpen, kCompleted, kCompletedBadCheckpoint };

struct RecoveryCase {
  std::string name;
  Work work;
  bool retained;
  bool retained_other_arguments;
  bool workflow_moved_on;
  std::string status;
  std::string reason;  // the interrupted failure's resource; empty when not interrupted
};
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class RecoveryTest : public OperationTest, public ::testing::WithParamInterface<RecoveryCase> {
 protected:
  // The records a process that died while running the check would have left.
  void PlantDeadOperation(const RecoveryCase& c) {
    const CheckDuplicatesCommand command = Check("dead-key");
    api::ReleaseWorkflowOperationRecord record;
    record.OwnerID = std::string(kOwner);
    record.WorkflowID = id_;
    record.OperationID = kDeadOperation;
    record.ExpectedRevision = 1;
    record.IdempotencyKey = "dead-key";
    record.CommandFingerprint = *acceptedCommandFingerprint(command);
    record.ProcessEpoch = std::string(kDeadEpoch);
    api::WorkflowOperationStatus& s = record.Status;
    s.ID = kDeadOperation;
    s.WorkflowID = id_;
    s.Revision = 1;
    s.Sequence = 2;
    s.Command = "check_duplicates";
    s.Operation = api::OperationKindDuplicateCheck;
    s.Phase = "check_duplicates";
    s.Status = api::StageStatusRunning;
    s.Message = "Operation running.";
    s.StartedAt = clock_->Now();
    s.UpdatedAt = clock_->Now();
    ASSERT_TRUE(repo_->CreateOperation(ctx_, record));

    const Time now = clock_->Now();
    if (c.work != Work::kNone) {
      ASSERT_TRUE(repo_->ClaimWork(ctx_, workflowWorkRecord(record, s, now, std::chrono::seconds(60), std::nullopt)));
    }
    if (c.work == Work::kCompleted || c.work == Work::kCompletedBadCheckpoint) {
      api::WorkflowOperationStatus done = s;
      done.Sequence = c.work == Work::kCompleted ? 3 : 4;
      done.Status = api::StageStatusCompleted;
      done.Message = "Operation complete.";
      done.Progress = 100;
      done.CompletedAt = now;
      ASSERT_TRUE(repo_->CompleteWork(ctx_, workflowWorkRecord(record, done, now, std::chrono::seconds(60), now)));
    }
    if (c.retained) {
      CheckDuplicatesCommand kept = c.retained_other_arguments ? Check("dead-key", true) : command;
      ASSERT_TRUE(private_->Put(kOwner, id_, "operation-command:" + kDeadOperation.str(),
                                std::make_shared<DurableOperationCommand>(Command(kept)), now.Add(std::chrono::hours(24))));
    }
    if (c.workflow_moved_on) {
      State moved = testing::EngineTest::Stored(id_);
      moved.Workflow.Revision = 2;
      Overwrite(moved);
    }
  }
};

TEST_P(RecoveryTest, TheNextProcessSettlesOrResumesIt) {
  PlantDeadOperation(GetParam());
  clock_->Advance(std::chrono::seconds(61));  // the dead process's lease has run out
  auto status = module_->Operation(ctx_, kOwner, id_, kDeadOperation);
  ASSERT_TRUE(status) << status.error().message();
  const auto settled = WaitSettled(*module_, kDeadOperation);
  EXPECT_EQ(settled.Status.str(), GetParam().status);
  if (GetParam().reason.empty()) {
    EXPECT_TRUE(settled.Failures.empty());
  } else {
    ASSERT_EQ(settled.Failures.size(), 1u);
    EXPECT_EQ(settled.Failures[0].Failure.Code, api::FailureStaleReview);
    EXPECT_EQ(settled.Failures[0].Resource, GetParam().reason);
  }
  EXPECT_EQ(StoredOperation(kDeadOperation).ProcessEpoch, module_->coordinator().ProcessEpoch());
  EXPECT_FALSE(private_->Get(kOwner, id_, "operation-command:" + kDeadOperation.str(), clock_->Now()));
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"no_work_row", Work::kNone, true, false, false, "interrupted",
                     "Operation command predates durable restart recovery."},
        RecoveryCase{"retained_command_missing", Work::kOpen, false, false, false, "interrupted",
                     "The retained operation command is unavailable."},
        RecoveryCase{"retained_command_resumes", Work::kOpen, true, false, false, "completed", ""},
        RecoveryCase{"retained_command_of_other_arguments", Work::kOpen, true, true, false, "interrupted",
                     "The retained operation command failed its integrity check."},
        RecoveryCase{"workflow_moved_on", Work::kOpen, true, false, true, "interrupted",
                     "The retained operation authority is stale."},
        RecoveryCase{"completed_work_is_published", Work::kCompleted, true, false, false, "completed", ""},
        RecoveryCase{"completed_work_with_a_bad_checkpoint", Work::kCompletedBadCheckpoint, true, false, false,
                     "interrupted", "The completed operation checkpoint failed its integrity check."}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecoveryTest, ALiveForeignLeaseIsLeftAlone) {
  PlantDeadOperation({"live", Work::kOpen, true, false, false, "", ""});
  auto status = module_->Operation(ctx_, kOwner, id_, kDeadOperation);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->Status, api::StageStatusRunning);
  EXPECT_EQ(StoredOperation(kDeadOperation).ProcessEpoch, kDeadEpoch);
  EXPECT_EQ(runs_.load(), 0);
}

TEST(OperationCommandTest, TheEnvelopeCarriesTheCommandRecordAndReadsBack) {
  CheckDuplicatesCommand check;
  check.WorkflowID = api::WorkflowID("workflow_1");
  check.ExpectedRevision = 3;
  check.SkipRemote = true;
  check.IdempotencyKey = "k";
  auto encoded = DurableOperationCommand(Command(check)).MarshalPrivateResource();
  ASSERT_TRUE(encoded) << encoded.error().message();
  EXPECT_EQ(encoded->kind, "releaseworkflow/operation-command/v1");
  EXPECT_EQ(encoded->bytes,
            R"({"name":"check_duplicates","payload":{"WorkflowID":"workflow_1","ExpectedRevision":3,)"
            R"("SkipRemote":true,"CheckOrdinal":0,"IdempotencyKey":"k"}})");
  auto decoded = decodeDurableOperationCommand(encoded->bytes);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_TRUE((*decoded)->command);
  ASSERT_NE((*decoded)->command->As<CheckDuplicatesCommand>(), nullptr);
  EXPECT_EQ((*decoded)->command->As<CheckDuplicatesCommand>()->ExpectedRevision, 3u);
}

struct EnvelopeCase {
  std::string name;
  std::string bytes;
  std::string error;  // empty: decodes
};
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, Decodes) {
  auto decoded = decodeDurableOperationCommand(GetParam().bytes);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(decoded) << decoded.error().message();
  } else {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Envelopes, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"name_with_spaces", R"({"name":" capture_media ","payload":{"WorkflowID":"w"}})", ""},
        EnvelopeCase{"readiness_is_not_resumable",
                     R"({"name":"evaluate_input_readiness","payload":{"WorkflowID":"w"}})",
                     R"(unsupported release workflow operation command "evaluate_input_readiness")"},
        EnvelopeCase{"missing_payload", R"({"name":"capture_media"})",
                     "release workflow operation command payload is required"},
        EnvelopeCase{"composite_towards_another_goal",
                     R"({"name":"composite_upload","payload":{"WorkflowID":"w","Goal":"media_ready"}})",
                     "release workflow operation command composite_upload is not resumable work"}),
    [](const auto& info) { return info.param.name; });

TEST(OperationCommandTest, ASynchronousCommandIsNotRetained) {
  SetAudioAnalysisEnabledCommand sync;
  auto encoded = DurableOperationCommand(Command(sync)).MarshalPrivateResource();
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "release workflow command set_audio_analysis_enabled is not resumable work");
}

}  // namespace operation_recovery_test
}  // namespace strev::releaseworkflow
