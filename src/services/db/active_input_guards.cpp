#include "services/db/active_input_guards.h"

#include "json/codec.h"

namespace strev::db {

Result<api::ActiveInputRecord> loadActiveInput(const Context& ctx, Conn& conn) {
  std::string document;
  {
    auto row = conn.QueryRow(ctx, "SELECT record_json FROM active_input WHERE singleton = 1");
    if (!row) return Wrap(row.error(), "db load active input");
    document = row->Text(0);
  }
  api::ActiveInputRecord record;
  if (auto ok = json::Unmarshal(document, record); !ok) return Wrap(ok.error(), "db decode active input");
  return record;
}

Result<void> writeActiveInput(const Context& ctx, Conn& tx, const api::ActiveInputRecord& record) {
  auto document = json::Marshal(record);
  if (!document) return Wrap(document.error(), "db encode active input");
  auto updated = tx.Exec(ctx, "UPDATE active_input SET revision = ?, fence = ?, record_json = ? WHERE singleton = 1",
                         {static_cast<long long>(record.Revision), static_cast<long long>(record.Fence),
                          Blob{*document}});
  if (!updated) return Wrap(updated.error(), "db update active input");
  return Ok();
}

namespace {

bool heldByContext(const Context& ctx, const api::ActiveInputRecord& stored) {
  auto authority = api::ActiveInputAuthorityFromContext(ctx);
  return authority && authority->CoordinatorID == stored.CoordinatorID && authority->Fence == stored.Fence;
}

}  // namespace

Result<void> requireWorkflowInputMutation(const Context& ctx, Conn& tx, std::string_view owner_id,
                                          const api::WorkflowID& workflow_id, bool pending_admitted) {
  const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
  if (stored.Fence == 0) return Ok();
  if (!heldByContext(ctx, stored) || owner_id != stored.OwnerID || !stored.LeaseExpiresAt.After(Time::Now())) {
    return api::ErrActiveInputLeaseLost;
  }
  if (stored.WorkflowID != workflow_id) return api::ErrActiveInputChanged;
  if (stored.State == api::ActiveInputActive) return Ok();
  if (pending_admitted &&
      (stored.State == api::ActiveInputSwitchPending || stored.State == api::ActiveInputRecovering)) {
    return Ok();
  }
  return api::ErrActiveInputChanged;
}

Result<void> requireActiveInputFence(const Context& ctx, Conn& tx, std::string_view owner_id,
                                     const api::WorkflowID& workflow_id, std::string_view coordinator_id,
                                     uint64_t fence, const Time& at) {
  const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
  if (stored.State != api::ActiveInputActive || stored.OwnerID != owner_id || stored.WorkflowID != workflow_id ||
      stored.CoordinatorID != coordinator_id || stored.Fence != fence || !stored.LeaseExpiresAt.After(at)) {
    return api::ErrActiveInputLeaseLost;
  }
  return Ok();
}

Result<void> requireLegacyInputRecovery(const Context& ctx, Conn& tx, std::string_view owner_id,
                                        const api::WorkflowID& workflow_id) {
  const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
  if (!heldByContext(ctx, stored) || stored.State != api::ActiveInputRecovering || !stored.InputID.empty() ||
      !stored.SourceVersion.empty() || stored.OwnerID != owner_id || stored.WorkflowID != workflow_id ||
      !stored.LeaseExpiresAt.After(Time::Now())) {
    return api::ErrActiveInputLeaseLost;
  }
  return Ok();
}

Result<int64_t> execWorkflowInputWrite(SQLiteRepository& repo, const Context& ctx, std::string_view label,
                                       std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       std::string_view sql, std::initializer_list<Arg> args) {
  int64_t changed = 0;
  TRY(repo.withWriteTx(ctx, label, [&](Conn& tx) -> Result<void> {
    changed = 0;
    TRY(requireWorkflowInputMutation(ctx, tx, owner_id, workflow_id, true));
    auto ran = tx.Exec(ctx, sql, args);
    if (!ran) return Wrapf(ran.error(), "db {}", label);
    changed = *ran;
    return Ok();
  }));
  return changed;
}

}  // namespace strev::db
