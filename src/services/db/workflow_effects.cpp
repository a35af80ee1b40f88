// External effects and submission fences.
#include <algorithm>
#include <set>

#include "api/upload_result.h"
#include "base/strings.h"
#include "json/codec.h"
#include "json/value.h"
#include "services/db/internal/content_rows.h"
#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

constexpr std::string_view kSelectEffect =
    "SELECT owner_id, workflow_id, operation_id, effect_id, kind, scope_id, semantic_fingerprint, status, "
    "started_at, updated_at, completed_at FROM release_workflow_effects ";



Result<api::ReleaseWorkflowEffectRecord> scanReleaseWorkflowEffect(const Rows& row) {
  api::ReleaseWorkflowEffectRecord effect;
  effect.OwnerID = row.Text(0);
  effect.WorkflowID = api::WorkflowID(row.Text(1));
  effect.OperationID = api::WorkflowOperationID(row.Text(2));
  effect.EffectID = row.Text(3);
  effect.Kind = api::WorkflowExternalEffectKind(row.Text(4));
  effect.ScopeID = row.Text(5);
  effect.SemanticFingerprint = api::WorkflowFingerprint(row.Text(6));
  effect.Status = api::WorkflowEffectStatus(row.Text(7));
  auto started = Time::ParseRFC3339(row.Text(8));
  if (!started) return Wrap(started.error(), "db load release workflow effect started_at");
  effect.StartedAt = *started;
  auto updated = Time::ParseRFC3339(row.Text(9));
  if (!updated) return Wrap(updated.error(), "db load release workflow effect updated_at");
  effect.UpdatedAt = *updated;
  if (auto completed_text = row.NullableText(10)) {
    auto completed = Time::ParseRFC3339(*completed_text);
    if (!completed) return Wrap(completed.error(), "db load release workflow effect completed_at");
    effect.CompletedAt = *completed;
  }
  return effect;
}

Result<std::vector<api::ReleaseWorkflowEffectRecord>> scanEffects(Result<Rows> rows, std::string_view label) {
  if (!rows) return Wrapf(rows.error(), "db {}", label);
  std::vector<api::ReleaseWorkflowEffectRecord> effects;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrapf(next.error(), "db iterate {}", label);
    if (!*next) break;
    auto effect = scanReleaseWorkflowEffect(*rows);
    if (!effect) return Wrap(effect.error(), "db load release workflow effect");
    effects.push_back(std::move(*effect));
  }
  // Oldest start first, ties by effect id: stored texts of older builds need not order as
  // the instants they name.
  std::stable_sort(effects.begin(), effects.end(), [](const auto& a, const auto& b) {
    if (!a.StartedAt.Equal(b.StartedAt)) return a.StartedAt.Before(b.StartedAt);
    return a.EffectID < b.EffectID;
  });
  return effects;
}

// The stored effect of (owner, workflow, operation, effect id), or nullopt.
Result<std::optional<api::ReleaseWorkflowEffectRecord>> findEffect(const Context& ctx, Conn& conn,
                                                                   std::string_view owner_id,
                                                                   const api::WorkflowID& workflow_id,
                                                                   std::string_view effect_id) {
  auto row = conn.QueryRow(ctx, fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND effect_id = ?", kSelectEffect),
                           {owner_id, workflow_id.str(), effect_id});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return std::optional<api::ReleaseWorkflowEffectRecord>();
    return Wrap(row.error(), "db load release workflow effect");
  }
  auto effect = scanReleaseWorkflowEffect(*row);
  if (!effect) return Wrap(effect.error(), "db load release workflow effect");
  return std::optional<api::ReleaseWorkflowEffectRecord>(std::move(*effect));
}

// The record as it is stored: owner, effect id, kind and scope trimmed; "started"; no
// completion time.
api::ReleaseWorkflowEffectRecord startedRecord(const api::ReleaseWorkflowEffectRecord& effect) {
  api::ReleaseWorkflowEffectRecord record = effect;
  record.OwnerID = std::string(TrimSpace(effect.OwnerID));
  record.EffectID = std::string(TrimSpace(effect.EffectID));
  record.Kind = api::WorkflowExternalEffectKind(TrimSpace(effect.Kind.str()));
  record.ScopeID = std::string(TrimSpace(effect.ScopeID));
  record.Status = api::EffectStatusStarted;
  record.CompletedAt.reset();
  return record;
}

Result<void> insertStartedEffect(const Context& ctx, Conn& tx, const api::ReleaseWorkflowEffectRecord& record,
                                 std::string_view label) {
  auto inserted = tx.Exec(ctx,
                          "INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, "
                          "scope_id, semantic_fingerprint, status, started_at, updated_at, completed_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)",
                          {record.OwnerID, record.WorkflowID.str(), record.OperationID.str(), record.EffectID,
                           record.Kind.str(), record.ScopeID, record.SemanticFingerprint.str(),
                           api::EffectStatusStarted.str(), FormatWorkflowStateTime(record.StartedAt),
                           FormatWorkflowStateTime(record.UpdatedAt)});
  if (!inserted) return Wrapf(inserted.error(), "db {}", label);
  return Ok();
}

// An effect id names one effect of a workflow for good.
Result<void> requireUnusedEffectID(const Context& ctx, Conn& tx, const api::ReleaseWorkflowEffectRecord& record) {
  auto used = TRY(findEffect(ctx, tx, record.OwnerID, record.WorkflowID, record.EffectID));
  if (used) return Wrap(api::ErrExternalEffectConflict, "effect id is already used");
  return Ok();
}

Result<api::WorkflowEffectBeginResult> applyBeginDecision(api::EffectBeginDecision decision) {
  switch (decision.Action) {
    case api::EffectBeginAction::kOutcomeUnknown:
      return api::NewExternalEffectOutcomeUnknownError(std::move(*decision.Existing));
    case api::EffectBeginAction::kAlreadySucceeded:
      return api::WorkflowEffectBeginResult{std::move(*decision.Existing), true};
    case api::EffectBeginAction::kStart:
      break;
  }
  return api::WorkflowEffectBeginResult{};
}

// The guarded status update: the effect row of the record's operation and effect id moves
// from `from` to the record's status. Exactly one row must change.
Result<void> updateEffectStatus(const Context& ctx, Conn& tx, const api::ReleaseWorkflowEffectRecord& record,
                                const api::WorkflowEffectStatus& from, std::string_view label) {
  auto updated = tx.Exec(ctx,
                         "UPDATE release_workflow_effects SET status = ?, updated_at = ?, completed_at = ? "
                         "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND effect_id = ? AND status = ?",
                         {record.Status.str(), FormatWorkflowStateTime(record.UpdatedAt), optionalTime(record.CompletedAt),
                          record.OwnerID, record.WorkflowID.str(), record.OperationID.str(), record.EffectID,
                          from.str()});
  if (!updated) return Wrapf(updated.error(), "db complete release workflow {}", label);
  if (*updated != 1) return api::ErrExternalEffectConflict;
  return Ok();
}

Result<api::SubmissionContentIdentity> canonicalIdentity(const api::SubmissionContentIdentity& identity) {
  return api::NewSubmissionContentIdentity(identity.Scope,
                                           identity.Files.value_or(std::vector<api::SubmissionContentFile>{}));
}

Result<void> validateSubmissionFenceLookup(const api::SubmissionContentIdentity& identity,
                                           std::string_view tracker_site) {
  if (IsBlank(tracker_site)) return Error::New("db: submission fence tracker site is required");
  auto canonical = canonicalIdentity(identity);
  if (!canonical) return Wrap(canonical.error(), "db: submission fence identity");
  if (canonical->Version != identity.Version || canonical->Digest != identity.Digest) {
    return Error::New("db: submission fence identity is not canonical");
  }
  return Ok();
}

// The upload results a workflow's state holds, as evidence of completed submissions.
Result<std::vector<api::UploadResult>> storedUploadResults(const Context& ctx, Conn& tx, std::string_view owner_id,
                                                           const api::WorkflowID& workflow_id) {
  const api::ReleaseWorkflowStateRecord state = TRY(loadWorkflowState(ctx, tx, owner_id, workflow_id));
  auto parsed = json::Parse(state.Payload);
  if (!parsed) return Wrap(parsed.error(), "db read retained submission evidence");
  std::vector<api::UploadResult> results;
  if (!parsed->is_object()) return results;
  const json::Value* member = nullptr;
  for (const auto& m : parsed->as_object()) {
    if (EqualFold(m.key, "UploadResults")) member = &m.value;
  }
  if (member == nullptr) return results;
  std::optional<std::map<std::string, api::UploadResult>> decoded;
  if (auto ok = json::Decode(*member, decoded); !ok) return Wrap(ok.error(), "db read retained submission evidence");
  if (decoded) {
    for (auto& [id, result] : *decoded) results.push_back(std::move(result));
  }
  return results;
}

}  // namespace

// ---- checks and reads ----

Result<void> validateReleaseWorkflowEffectRecord(const api::ReleaseWorkflowEffectRecord& e, bool terminal) {
  if (IsBlank(e.OwnerID) || e.WorkflowID.empty() || e.OperationID.empty() || IsBlank(e.EffectID) ||
      IsBlank(e.Kind.str()) || IsBlank(e.ScopeID) || e.SemanticFingerprint.empty() || e.StartedAt.IsZero() ||
      e.UpdatedAt.Before(e.StartedAt)) {
    return Error::New("db: release workflow effect is incomplete");
  }
  if (terminal && !e.CompletedAt) return Error::New("db: release workflow effect terminal timestamp is required");
  if (e.Submission) {
    if (e.Kind != api::EffectKindTrackerSubmission) {
      return Error::New("db: submission fence requires tracker submission effect");
    }
    if (auto ok = e.Submission->Validate(); !ok) return Wrap(ok.error(), "db: submission fence authority");
  }
  return Ok();
}

Result<std::vector<api::ReleaseWorkflowEffectRecord>> loadReleaseWorkflowEffectsInScope(
    const Context& ctx, Conn& conn, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) {
  return scanEffects(conn.Query(ctx,
                                fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND kind = ? AND scope_id = ?",
                                            kSelectEffect),
                                {TrimSpace(owner_id), workflow_id.str(), kind.str(), TrimSpace(scope_id)}),
                     "load release workflow effects");
}

Result<api::SubmissionFenceRecord> loadSubmissionFence(const Context& ctx, Conn& conn,
                                                       const api::SubmissionContentIdentity& identity,
                                                       std::string_view tracker_site) {
  auto row = conn.QueryRow(ctx,
                           "SELECT content_json, tracker_site, owner_id, workflow_id, operation_id, effect_id, status, "
                           "started_at, updated_at, confirmed_at FROM submission_fences "
                           "WHERE content_version = ? AND content_digest = ? AND tracker_site = ?",
                           {identity.Version, identity.Digest, TrimSpace(tracker_site)});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrSubmissionFenceNotFound;
    return Wrap(row.error(), "db load submission fence");
  }
  api::SubmissionFenceRecord fence;
  if (auto ok = json::Unmarshal(row->Text(0), fence.ContentIdentity); !ok) {
    return Wrap(ok.error(), "db decode submission fence identity");
  }
  fence.TrackerSite = row->Text(1);
  if (auto ok = validateSubmissionFenceLookup(fence.ContentIdentity, fence.TrackerSite); !ok) {
    return Wrap(ok.error(), "db invalid submission fence");
  }
  fence.OwnerID = row->Text(2);
  fence.WorkflowID = api::WorkflowID(row->Text(3));
  fence.OperationID = api::WorkflowOperationID(row->Text(4));
  fence.EffectID = row->Text(5);
  fence.Status = api::WorkflowEffectStatus(row->Text(6));
  auto started = Time::ParseRFC3339(row->Text(7));
  if (!started) return Wrap(started.error(), "db load submission fence started_at");
  fence.StartedAt = *started;
  auto updated = Time::ParseRFC3339(row->Text(8));
  if (!updated) return Wrap(updated.error(), "db load submission fence updated_at");
  fence.UpdatedAt = *updated;
  if (auto confirmed_text = row->NullableText(9)) {
    auto confirmed = Time::ParseRFC3339(*confirmed_text);
    if (!confirmed) return Wrap(confirmed.error(), "db load submission fence confirmed_at");
    fence.ConfirmedAt = *confirmed;
  }
  return fence;
}

Result<api::SubmissionFenceRecord> WorkflowStore::LoadSubmissionFence(Context& ctx,
                                                                      const api::SubmissionContentIdentity& identity,
                                                                      std::string_view tracker_site) {
  TRY(checkReady());
  TRY(validateSubmissionFenceLookup(identity, tracker_site));
  Lease lease = TRY(repo_->readConn(ctx));
  return loadSubmissionFence(ctx, lease.conn(), identity, tracker_site);
}

// ---- begin ----

Result<api::WorkflowEffectBeginResult> WorkflowStore::BeginReleaseWorkflowEffect(
    Context& ctx, const api::ReleaseWorkflowEffectRecord& effect) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowEffectRecord(effect, false));
  if (effect.Submission) return beginSubmissionFence(ctx, effect);
  const api::ReleaseWorkflowEffectRecord record = startedRecord(effect);
  api::WorkflowEffectBeginResult result;
  TRY(repo_->withWriteTx(ctx, "begin release workflow effect", [&](Conn& tx) -> Result<void> {
    result = {};
    TRY(requireConfigActivationGeneration(ctx, tx));
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, false));
    TRY(requireUnusedEffectID(ctx, tx, record));
    const auto scope =
        TRY(loadReleaseWorkflowEffectsInScope(ctx, tx, record.OwnerID, record.WorkflowID, record.Kind, record.ScopeID));
    api::EffectBeginDecision decision = api::DecideWorkflowEffectBegin(scope, record.SemanticFingerprint);
    if (decision.Action != api::EffectBeginAction::kStart) {
      result = TRY(applyBeginDecision(std::move(decision)));
      return Ok();
    }
    TRY(insertStartedEffect(ctx, tx, record, "begin release workflow effect"));
    result = {record, false};
    return Ok();
  }));
  return result;
}

Result<api::WorkflowEffectBeginResult> WorkflowStore::beginSubmissionFence(
    Context& ctx, const api::ReleaseWorkflowEffectRecord& effect) {
  const api::ReleaseWorkflowEffectRecord record = startedRecord(effect);
  const api::SubmissionFenceAuthority& authority = *record.Submission;
  const std::string site(TrimSpace(authority.TrackerSite));
  auto content = json::Marshal(authority.ContentIdentity);
  if (!content) return Wrap(content.error(), "db encode submission content identity");
  api::WorkflowEffectBeginResult result;
  TRY(repo_->withWriteTx(ctx, "begin submission fence", [&](Conn& tx) -> Result<void> {
    result = {};
    TRY(requireConfigActivationGeneration(ctx, tx));
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, false));
    TRY(requireActiveInputFence(ctx, tx, record.OwnerID, record.WorkflowID, authority.CoordinatorID, authority.Fence,
                                record.UpdatedAt));
    TRY(requireUnusedEffectID(ctx, tx, record));
    std::optional<api::SubmissionFenceRecord> fence;
    auto stored = loadSubmissionFence(ctx, tx, authority.ContentIdentity, site);
    if (stored) {
      fence = std::move(*stored);
    } else if (!stored.error().Is(api::ErrSubmissionFenceNotFound)) {
      return stored.error();
    }
    const auto scope =
        TRY(loadReleaseWorkflowEffectsInScope(ctx, tx, record.OwnerID, record.WorkflowID, record.Kind, record.ScopeID));
    api::EffectBeginDecision decision = TRY(api::DecideSubmissionFenceBegin(scope, fence, record));
    if (decision.Action != api::EffectBeginAction::kStart) {
      result = TRY(applyBeginDecision(std::move(decision)));
      return Ok();
    }
    // The primary key of submission_fences admits one fence per content and site; a
    // concurrent holder that got past the read above fails here rather than submitting twice.
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO submission_fences (content_version, content_digest, content_scope, "
                            "content_json, tracker_site, owner_id, workflow_id, operation_id, effect_id, status, "
                            "started_at, updated_at, confirmed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)",
                            {authority.ContentIdentity.Version, authority.ContentIdentity.Digest,
                             authority.ContentIdentity.Scope.str(), Blob{*content}, site, record.OwnerID,
                             record.WorkflowID.str(), record.OperationID.str(), record.EffectID,
                             api::EffectStatusStarted.str(), FormatWorkflowStateTime(record.StartedAt),
                             FormatWorkflowStateTime(record.UpdatedAt)});
    if (!inserted) return Wrap(inserted.error(), "db begin submission fence");
    TRY(insertStartedEffect(ctx, tx, record, "begin release workflow submission effect"));
    result = {record, false};
    return Ok();
  }));
  return result;
}

// ---- complete ----

Result<void> WorkflowStore::CompleteReleaseWorkflowEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                                                          const api::ReleaseWorkflowEffectRecord& effect) {
  TRY(checkReady());
  if (final != api::EffectStatusSucceeded && final != api::EffectStatusFailed) {
    return Error::New("db: release workflow effect terminal status is invalid");
  }
  api::ReleaseWorkflowEffectRecord record = effect;
  record.Status = final;
  TRY(validateReleaseWorkflowEffectRecord(record, true));
  record.OwnerID = std::string(TrimSpace(record.OwnerID));
  record.EffectID = std::string(TrimSpace(record.EffectID));
  if (record.Submission) return completeSubmissionFence(ctx, record);
  return repo_->withWriteTx(ctx, "complete release workflow effect", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, true));
    auto stored = TRY(findEffect(ctx, tx, record.OwnerID, record.WorkflowID, record.EffectID));
    if (!stored || stored->OperationID != record.OperationID ||
        !api::workflowEffectCompletable(stored->Status, final, false)) {
      return api::ErrExternalEffectConflict;
    }
    // A fence held by this effect is settled with it, so it cannot stay open for ever: a
    // success confirms it; a failure would give the content back, which only the holder of
    // the submission authority may do (a fenced completion).
    auto fence = tx.QueryRow(ctx,
                             "SELECT status FROM submission_fences WHERE owner_id = ? AND workflow_id = ? "
                             "AND operation_id = ? AND effect_id = ? AND status IN ('started', 'unknown')",
                             {record.OwnerID, record.WorkflowID.str(), record.OperationID.str(), record.EffectID});
    bool open_fence = false;
    if (fence) {
      open_fence = true;
      fence->Close();
    } else if (!fence.error().Is(ErrNoRows)) {
      return Wrap(fence.error(), "db load submission fence");
    }
    if (open_fence) {
      if (final != api::EffectStatusSucceeded) {
        return Wrap(api::ErrExternalEffectConflict, "a fenced submission fails only under its submission authority");
      }
      auto confirmed = tx.Exec(ctx,
                               "UPDATE submission_fences SET status = 'succeeded', updated_at = ?, confirmed_at = ? "
                               "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND effect_id = ? "
                               "AND status IN ('started', 'unknown')",
                               {FormatWorkflowStateTime(record.UpdatedAt), optionalTime(record.CompletedAt), record.OwnerID,
                                record.WorkflowID.str(), record.OperationID.str(), record.EffectID});
      if (!confirmed) return Wrap(confirmed.error(), "db complete submission fence");
    }
    return updateEffectStatus(ctx, tx, record, stored->Status, "effect");
  });
}

Result<void> WorkflowStore::completeSubmissionFence(Context& ctx, const api::ReleaseWorkflowEffectRecord& record) {
  const api::SubmissionFenceAuthority& authority = *record.Submission;
  const std::string site(TrimSpace(authority.TrackerSite));
  return repo_->withWriteTx(ctx, "complete submission fence", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, true));
    TRY(requireActiveInputFence(ctx, tx, record.OwnerID, record.WorkflowID, authority.CoordinatorID, authority.Fence,
                                record.UpdatedAt));
    Result<int64_t> changed = 0;
    if (record.Status == api::EffectStatusSucceeded) {
      changed = tx.Exec(ctx,
                        "UPDATE submission_fences SET status = 'succeeded', updated_at = ?, confirmed_at = ? "
                        "WHERE content_version = ? AND content_digest = ? AND tracker_site = ? AND owner_id = ? "
                        "AND workflow_id = ? AND operation_id = ? AND effect_id = ? AND status = 'started'",
                        {FormatWorkflowStateTime(record.UpdatedAt), optionalTime(record.CompletedAt),
                         authority.ContentIdentity.Version, authority.ContentIdentity.Digest, site, record.OwnerID,
                         record.WorkflowID.str(), record.OperationID.str(), record.EffectID});
    } else {
      // A failed submission gives the content back: the next attempt begins afresh.
      changed = tx.Exec(ctx,
                        "DELETE FROM submission_fences WHERE content_version = ? AND content_digest = ? "
                        "AND tracker_site = ? AND owner_id = ? AND workflow_id = ? AND operation_id = ? "
                        "AND effect_id = ? AND status = 'started'",
                        {authority.ContentIdentity.Version, authority.ContentIdentity.Digest, site, record.OwnerID,
                         record.WorkflowID.str(), record.OperationID.str(), record.EffectID});
    }
    if (!changed) return Wrap(changed.error(), "db complete submission fence");
    if (*changed != 1) return api::ErrExternalEffectConflict;
    return updateEffectStatus(ctx, tx, record, api::EffectStatusStarted, "submission effect");
  });
}

// ---- unknown outcomes ----

Result<void> markReleaseWorkflowOperationEffectsUnknown(const Context& ctx, Conn& tx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id,
                                                        const api::WorkflowOperationID& operation_id, const Time& at) {
  const std::string owner(TrimSpace(owner_id));
  const std::string when = FormatWorkflowStateTime(at);
  auto fences = tx.Exec(ctx,
                        "UPDATE submission_fences SET status = 'unknown', updated_at = ? "
                        "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND status = 'started'",
                        {when, owner, workflow_id.str(), operation_id.str()});
  if (!fences) return Wrap(fences.error(), "db mark submission fences unknown");
  auto effects = tx.Exec(ctx,
                         "UPDATE release_workflow_effects SET status = 'unknown', updated_at = ?, completed_at = ? "
                         "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND status = 'started'",
                         {when, when, owner, workflow_id.str(), operation_id.str()});
  if (!effects) return Wrap(effects.error(), "db mark release workflow effects unknown");
  return Ok();
}

Result<void> WorkflowStore::MarkReleaseWorkflowOperationEffectsUnknown(Context& ctx, std::string_view owner_id,
                                                                       const api::WorkflowID& workflow_id,
                                                                       const api::WorkflowOperationID& operation_id,
                                                                       const Time& at) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || workflow_id.empty() || operation_id.empty() || at.IsZero()) {
    return Error::New("db: release workflow unknown effect identity and timestamp are required");
  }
  return repo_->withWriteTx(ctx, "mark release workflow effects unknown", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, owner, workflow_id, true));
    return markReleaseWorkflowOperationEffectsUnknown(ctx, tx, owner, workflow_id, operation_id, at);
  });
}

Result<std::vector<api::ReleaseWorkflowEffectRecord>> WorkflowStore::RecoverLegacyReleaseWorkflowEffects(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const Time& at) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || workflow_id.empty() || at.IsZero()) {
    return Error::New("db: legacy effect recovery owner, workflow, and timestamp are required");
  }
  std::vector<api::ReleaseWorkflowEffectRecord> unknown;
  TRY(repo_->withWriteTx(ctx, "recover legacy release workflow effects", [&](Conn& tx) -> Result<void> {
    unknown.clear();
    TRY(requireLegacyInputRecovery(ctx, tx, owner, workflow_id));
    const std::string when = FormatWorkflowStateTime(at);
    auto fences = tx.Exec(ctx,
                          "UPDATE submission_fences SET status = 'unknown', updated_at = ? "
                          "WHERE owner_id = ? AND workflow_id = ? AND status = 'started'",
                          {when, owner, workflow_id.str()});
    if (!fences) return Wrap(fences.error(), "db recover legacy submission fences");
    auto effects = tx.Exec(ctx,
                           "UPDATE release_workflow_effects SET status = 'unknown', updated_at = ?, completed_at = ? "
                           "WHERE owner_id = ? AND workflow_id = ? AND status = 'started'",
                           {when, when, owner, workflow_id.str()});
    if (!effects) return Wrap(effects.error(), "db recover legacy release workflow effects");
    unknown = TRY(scanEffects(
        tx.Query(ctx, fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND status = 'unknown'", kSelectEffect),
                 {owner, workflow_id.str()}),
        "list legacy release workflow effects"));
    return Ok();
  }));
  return unknown;
}

Result<void> resolveReleaseWorkflowEffectUnknown(const Context& ctx, Conn& tx, std::string_view owner_id,
                                                 const api::WorkflowID& workflow_id,
                                                 const api::ReleaseWorkflowEffectResolution& resolution, const Time& at) {
  const std::string owner(TrimSpace(owner_id));
  const std::string scope(TrimSpace(resolution.ScopeID));
  if (owner.empty() || workflow_id.empty() || resolution.Kind.empty() || scope.empty() || at.IsZero()) {
    return Error::New("db: release workflow effect reconciliation identity and timestamp are required");
  }
  TRY(requireWorkflowInputMutation(ctx, tx, owner, workflow_id, true));
  const auto effects = TRY(loadReleaseWorkflowEffectsInScope(ctx, tx, owner, workflow_id, resolution.Kind, scope));

  std::set<std::string> named;
  for (const auto& receipt : resolution.Expected) {
    const std::string effect_id(TrimSpace(receipt.EffectID));
    auto found = std::find_if(effects.begin(), effects.end(), [&](const api::ReleaseWorkflowEffectRecord& e) {
      return e.EffectID == effect_id && e.OperationID == receipt.OperationID;
    });
    if (found == effects.end()) return api::ErrExternalEffectConflict;
    if (found->Status == api::EffectStatusFailed) continue;  // resolved before
    if (found->Status != api::EffectStatusUnknown) return api::ErrExternalEffectConflict;
    named.insert(effect_id);
  }
  std::vector<const api::ReleaseWorkflowEffectRecord*> unknown;
  for (const auto& effect : effects) {
    if (effect.Status != api::EffectStatusUnknown) continue;
    if (!named.contains(effect.EffectID)) return api::ErrExternalEffectConflict;
    unknown.push_back(&effect);
  }
  if (unknown.empty()) return Ok();
  if (resolution.Kind == api::EffectKindTrackerSubmission) {
    const auto results = TRY(storedUploadResults(ctx, tx, owner, workflow_id));
    for (const auto* effect : unknown) {
      for (const auto& result : results) {
        if (result.ConfirmsSubmission(*effect)) {
          return Wrap(api::ErrExternalEffectConflict, "a stored upload result confirms the submission");
        }
      }
    }
  }
  const std::string when = FormatWorkflowStateTime(at);
  for (const auto* effect : unknown) {
    auto fence = tx.Exec(ctx,
                         "DELETE FROM submission_fences WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? "
                         "AND effect_id = ? AND status = 'unknown'",
                         {owner, workflow_id.str(), effect->OperationID.str(), effect->EffectID});
    if (!fence) return Wrap(fence.error(), "db resolve unknown submission fence");
    auto resolved = tx.Exec(ctx,
                            "UPDATE release_workflow_effects SET status = 'failed', updated_at = ?, completed_at = ? "
                            "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND effect_id = ? "
                            "AND status = 'unknown'",
                            {when, when, owner, workflow_id.str(), effect->OperationID.str(), effect->EffectID});
    if (!resolved) return Wrap(resolved.error(), "db resolve unknown release workflow effect");
    if (*resolved != 1) return api::ErrExternalEffectConflict;
  }
  return Ok();
}

Result<void> WorkflowStore::ResolveReleaseWorkflowEffectUnknown(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id, const Time& at,
    const std::vector<api::WorkflowExternalEffectReceipt>& expected) {
  TRY(checkReady());
  const api::ReleaseWorkflowEffectResolution resolution{kind, std::string(scope_id), expected};
  return repo_->withWriteTx(ctx, "resolve release workflow effect unknown", [&](Conn& tx) -> Result<void> {
    return resolveReleaseWorkflowEffectUnknown(ctx, tx, owner_id, workflow_id, resolution, at);
  });
}

// ---- listings ----

Result<std::vector<api::ReleaseWorkflowEffectRecord>> WorkflowStore::LoadReleaseWorkflowEffectsInScope(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  return loadReleaseWorkflowEffectsInScope(ctx, lease.conn(), owner_id, workflow_id, kind, scope_id);
}

Result<std::vector<api::WorkflowScope>> WorkflowStore::ListReleaseWorkflowRecoveryScopes(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT owner_id, workflow_id FROM release_workflow_effects "
                           "WHERE status IN ('started', 'unknown') UNION "
                           "SELECT owner_id, workflow_id FROM submission_fences WHERE status IN ('started', 'unknown') "
                           "ORDER BY 1, 2");
  if (!rows) return Wrap(rows.error(), "db list recovery scopes");
  std::vector<api::WorkflowScope> scopes;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate recovery scopes");
    if (!*next) break;
    scopes.push_back({rows->Text(0), api::WorkflowID(rows->Text(1))});
  }
  return scopes;
}

Result<std::vector<api::WorkflowID>> WorkflowStore::ListLegacyReleaseWorkflowRecoveryWorkflowIDs(
    Context& ctx, std::string_view owner_id) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty()) return api::ErrWorkflowStateNotFound;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT DISTINCT workflow_id FROM release_workflow_effects "
                           "WHERE owner_id = ? AND status IN ('started', 'unknown') ORDER BY workflow_id",
                           {owner});
  if (!rows) return Wrap(rows.error(), "db list legacy recovery workflows");
  std::vector<api::WorkflowID> ids;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate legacy recovery workflows");
    if (!*next) break;
    ids.emplace_back(rows->Text(0));
  }
  return ids;
}

}  // namespace strev::db
