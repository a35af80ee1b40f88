// Accepted intents, the continuation and the event log of a workflow.
//
// An intent is stored once per (owner, workflow, idempotency key); the same request again
// replays it and another request under that key is refused. The continuation is one row per
// workflow that never moves back to an older workflow revision. The event log numbers events
// 1, 2, 3 ... per workflow without gaps; the number is handed out inside the write
// transaction that stores the event, so two writers never share one, and each event is
// stored once under its source identity "<operation id>:<source sequence>".
#include <limits>

#include "base/strings.h"
#include "json/codec.h"
#include "services/db/active_input_guards.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxEventSequence = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr uint64_t kMaxContinuationRevision = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr int kMaxEventPage = 1000;

Result<void> validateReleaseWorkflowIntentRecord(const api::ReleaseWorkflowIntentRecord& r) {
  if (IsBlank(r.OwnerID) || r.WorkflowID.empty() || IsBlank(r.IdempotencyKey) || r.RequestFingerprint.empty() ||
      r.Goal.empty() || r.IntentPayload.empty() || r.AcceptedAt.IsZero()) {
    return Error::New("db: release workflow accepted intent is incomplete");
  }
  return Ok();
}

Result<void> validateReleaseWorkflowContinuationRecord(const api::ReleaseWorkflowContinuationRecord& r) {
  if (IsBlank(r.OwnerID) || r.WorkflowID.empty() || r.Revision < 1 || r.Revision > kMaxContinuationRevision ||
      r.Payload.empty() || r.UpdatedAt.IsZero()) {
    return Error::New("db: release workflow continuation is incomplete");
  }
  return Ok();
}

Result<api::ReleaseWorkflowIntentRecord> loadReleaseWorkflowIntent(const Context& ctx, Conn& conn,
                                                                   std::string_view owner_id,
                                                                   const api::WorkflowID& workflow_id,
                                                                   std::string_view key) {
  auto row = conn.QueryRow(ctx,
                           "SELECT owner_id, workflow_id, idempotency_key, request_fingerprint, goal, intent_json, "
                           "accepted_at FROM release_workflow_intents "
                           "WHERE owner_id = ? AND workflow_id = ? AND idempotency_key = ?",
                           {owner_id, workflow_id.str(), key});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrWorkflowStateNotFound;
    return Wrap(row.error(), "db load release workflow intent");
  }
  api::ReleaseWorkflowIntentRecord intent;
  intent.OwnerID = row->Text(0);
  intent.WorkflowID = api::WorkflowID(row->Text(1));
  intent.IdempotencyKey = row->Text(2);
  intent.RequestFingerprint = api::WorkflowFingerprint(row->Text(3));
  intent.Goal = api::WorkflowGoal(row->Text(4));
  intent.IntentPayload = row->Text(5);
  auto accepted = Time::ParseRFC3339(row->Text(6));
  if (!accepted) return Wrap(accepted.error(), "db load release workflow intent timestamp");
  intent.AcceptedAt = *accepted;
  return intent;
}

Result<api::WorkflowEvent> decodeStoredEvent(const std::string& document) {
  api::WorkflowEvent event;
  if (auto ok = json::Unmarshal(document, event); !ok) return Wrap(ok.error(), "db decode release workflow event");
  return event;
}

Result<api::WorkflowEvent> loadReleaseWorkflowEventByKey(const Context& ctx, Conn& conn, std::string_view owner_id,
                                                         const api::WorkflowID& workflow_id, std::string_view key) {
  std::string document;
  {
    auto row = conn.QueryRow(ctx,
                             "SELECT event_json FROM release_workflow_events "
                             "WHERE owner_id = ? AND workflow_id = ? AND event_key = ?",
                             {owner_id, workflow_id.str(), key});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return api::ErrWorkflowStateNotFound;
      return Wrap(row.error(), "db load release workflow event");
    }
    document = row->Text(0);
  }
  return decodeStoredEvent(document);
}

bool validSourceEvent(const api::WorkflowEvent& e, const api::WorkflowID& workflow_id) {
  return e.WorkflowID == workflow_id && !e.OperationID.empty() && e.Sequence != 0 && !e.Timestamp.IsZero();
}

}  // namespace

Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> WorkflowStore::AcceptReleaseWorkflowIntent(
    Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowIntentRecord(intent));
  api::Replayable<api::ReleaseWorkflowIntentRecord> result;
  TRY(repo_->withWriteTx(ctx, "accept release workflow intent", [&](Conn& tx) -> Result<void> {
    result = {};
    TRY(requireWorkflowInputMutation(ctx, tx, intent.OwnerID, intent.WorkflowID, false));
    auto stored = loadReleaseWorkflowIntent(ctx, tx, intent.OwnerID, intent.WorkflowID, intent.IdempotencyKey);
    if (stored) {
      if (stored->RequestFingerprint != intent.RequestFingerprint) return api::ErrWorkflowIdempotencyConflict;
      result = {std::move(*stored), true};
      return Ok();
    }
    if (!stored.error().Is(api::ErrWorkflowStateNotFound)) return stored.error();
    auto inserted =
        tx.Exec(ctx,
                "INSERT INTO release_workflow_intents (owner_id, workflow_id, idempotency_key, "
                "request_fingerprint, goal, intent_json, accepted_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {intent.OwnerID, intent.WorkflowID.str(), intent.IdempotencyKey, intent.RequestFingerprint.str(),
                 intent.Goal.str(), Blob{intent.IntentPayload}, FormatWorkflowStateTime(intent.AcceptedAt)});
    if (!inserted) return Wrap(inserted.error(), "db accept release workflow intent");
    result = {intent, false};
    return Ok();
  }));
  return result;
}

Result<void> WorkflowStore::SaveReleaseWorkflowContinuation(
    Context& ctx, const api::ReleaseWorkflowContinuationRecord& continuation) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowContinuationRecord(continuation));
  // An older revision leaves the stored row as it is and still succeeds; an equal one
  // replaces the payload.
  TRY(execWorkflowInputWrite(
      *repo_, ctx, "save release workflow continuation", continuation.OwnerID, continuation.WorkflowID,
      "INSERT INTO release_workflow_continuations (owner_id, workflow_id, revision, "
      "continuation_json, updated_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT(owner_id, workflow_id) DO UPDATE SET revision = excluded.revision, "
      "continuation_json = excluded.continuation_json, updated_at = excluded.updated_at "
      "WHERE excluded.revision >= release_workflow_continuations.revision",
      {continuation.OwnerID, continuation.WorkflowID.str(), static_cast<long long>(continuation.Revision),
       Blob{continuation.Payload}, FormatWorkflowStateTime(continuation.UpdatedAt)}));
  return Ok();
}

Result<std::vector<api::WorkflowEvent>> WorkflowStore::AppendReleaseWorkflowEvents(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const std::vector<api::WorkflowEvent>& events) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || IsBlank(workflow_id.str())) {
    return Error::New("db: release workflow event owner and workflow are required");
  }
  std::vector<api::WorkflowEvent> result;
  if (events.empty()) return result;
  TRY(repo_->withWriteTx(ctx, "append release workflow events", [&](Conn& tx) -> Result<void> {
    result.clear();
    TRY(requireWorkflowInputMutation(ctx, tx, owner, workflow_id, true));
    uint64_t cursor = 0;
    {
      auto row = tx.QueryRow(ctx,
                             "SELECT COALESCE(MAX(sequence), 0) FROM release_workflow_events "
                             "WHERE owner_id = ? AND workflow_id = ?",
                             {owner, workflow_id.str()});
      if (!row) return Wrap(row.error(), "db load release workflow event cursor");
      cursor = static_cast<uint64_t>(std::max<int64_t>(row->Int64(0), 0));
    }
    for (const api::WorkflowEvent& source : events) {
      if (!validSourceEvent(source, workflow_id)) {
        return Error::New("db: release workflow event identity, source sequence, and timestamp are required");
      }
      const std::string key = fmt::format("{}:{}", source.OperationID.str(), source.Sequence);
      auto stored = loadReleaseWorkflowEventByKey(ctx, tx, owner, workflow_id, key);
      if (stored) {
        result.push_back(std::move(*stored));
        continue;
      }
      if (!stored.error().Is(api::ErrWorkflowStateNotFound)) return stored.error();
      if (cursor >= kMaxEventSequence) return Error::New("db: release workflow event cursor exhausted");
      ++cursor;
      api::WorkflowEvent event = source;
      event.Sequence = cursor;
      auto document = json::Marshal(event);
      if (!document) return Wrap(document.error(), "db encode release workflow event");
      auto inserted = tx.Exec(ctx,
                              "INSERT INTO release_workflow_events (owner_id, workflow_id, sequence, event_key, "
                              "operation_id, event_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                              {owner, workflow_id.str(), static_cast<long long>(cursor), key, event.OperationID.str(),
                               Blob{*document}, FormatWorkflowStateTime(event.Timestamp)});
      if (!inserted) return Wrap(inserted.error(), "db append release workflow event");
      result.push_back(std::move(event));
    }
    return Ok();
  }));
  return result;
}

Result<std::vector<api::WorkflowEvent>> WorkflowStore::LoadReleaseWorkflowEvents(Context& ctx,
                                                                                 std::string_view owner_id,
                                                                                 const api::WorkflowID& workflow_id,
                                                                                 uint64_t after_sequence, int limit) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || workflow_id.empty()) {
    return Error::New("db: release workflow event owner and workflow are required");
  }
  if (limit < 1 || limit > kMaxEventPage) limit = kMaxEventPage;
  std::vector<api::WorkflowEvent> events;
  // No stored sequence lies beyond the greatest signed 64-bit value.
  if (after_sequence >= kMaxEventSequence) return events;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT event_json FROM release_workflow_events WHERE owner_id = ? AND workflow_id = ? "
                           "AND sequence > ? ORDER BY sequence LIMIT ?",
                           {owner, workflow_id.str(), static_cast<long long>(after_sequence), limit});
  if (!rows) return Wrap(rows.error(), "db load release workflow events");
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate release workflow events");
    if (!*next) break;
    events.push_back(TRY(decodeStoredEvent(rows->Text(0))));
  }
  return events;
}

}  // namespace strev::db
