#include "workflow_fixture.h"

#include "base/crypto.h"
#include "services/db/active_input_guards.h"

namespace strev::db::testing {

Time BaseTime(int64_t seconds) { return Time::FromCivil(2026, 3, 14, 12, 0, 0).Add(std::chrono::seconds(seconds)); }

std::string StatePayload(std::string_view workflow_id, std::string_view source_path) {
  return fmt::format(R"({{"OwnerID":"cli","SourcePath":"{}","Workflow":{{"id":"{}","revision":1,"status":"draft"}}}})",
                     source_path, workflow_id);
}

api::ReleaseWorkflowStateRecord StateRecord(std::string_view workflow_id, api::WorkflowRevision revision,
                                            std::string payload) {
  api::ReleaseWorkflowStateRecord record;
  record.OwnerID = std::string(kOwner);
  record.WorkflowID = api::WorkflowID(workflow_id);
  record.Revision = revision;
  record.Status = api::WorkflowStatus("draft");
  record.Payload = payload.empty() ? StatePayload(workflow_id) : std::move(payload);
  record.CreatedAt = BaseTime();
  record.UpdatedAt = BaseTime(static_cast<int64_t>(revision));
  return record;
}

api::SubmissionContentIdentity ContentIdentity(int seed) {
  api::SubmissionContentFile file;
  file.Size = 1000 + seed;
  file.SHA256 = Sha256Hex(fmt::format("content-{}", seed));
  auto identity = api::NewSubmissionContentIdentity(api::SubmissionContentScopeSingleFile, {file});
  EXPECT_TRUE(identity) << identity.error().message();
  return identity ? *identity : api::SubmissionContentIdentity{};
}

api::ActiveInputRecord ActiveInputFor(std::string_view workflow_id, uint64_t fence) {
  api::ActiveInputRecord record;
  record.State = api::ActiveInputActive;
  record.Revision = fence;
  record.Fence = fence;
  record.OwnerID = std::string(kOwner);
  record.CoordinatorID = std::string(kCoordinator);
  record.LeaseExpiresAt = Time::Now().Add(std::chrono::hours(1));
  record.InputID = "input_1";
  record.SourceVersion = "v1";
  record.WorkflowID = api::WorkflowID(workflow_id);
  return record;
}

Context WithAuthority(const Context& ctx, uint64_t fence, std::string_view coordinator) {
  return api::WithActiveInputAuthority(ctx, {std::string(coordinator), fence});
}

WorkflowDB::WorkflowDB(const std::string& path) {
  auto opened = OpenContext(Context::Background(), path);
  EXPECT_TRUE(opened) << opened.error().message();
  if (!opened) return;
  repo_ = std::move(*opened);
  auto migrated = repo_->MigrateContext(Context::Background());
  EXPECT_TRUE(migrated) << migrated.error().message();
  store_ = std::make_shared<WorkflowStore>(repo_.get());
  raw_ = OpenRaw(path);
  // Tests write through this connection while an engine's threads write through their own:
  // wait for their transactions as the store's connections do, instead of failing at once.
  if (raw_) Script(*raw_, "PRAGMA busy_timeout = 5000");
}

void WorkflowDB::CreateState(std::string_view workflow_id, std::string payload) {
  Context ctx = Context::Background();
  auto created = store_->CreateReleaseWorkflowState(ctx, StateRecord(workflow_id, 1, std::move(payload)));
  ASSERT_TRUE(created) << created.error().message();
}

void WorkflowDB::SetActiveInput(const api::ActiveInputRecord& record) {
  auto written = repo_->withWriteTx(Context::Background(), "test active input",
                                    [&](Conn& tx) { return writeActiveInput(Context::Background(), tx, record); });
  ASSERT_TRUE(written) << written.error().message();
}

}  // namespace strev::db::testing
