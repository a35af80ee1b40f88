#include <string>

#include "api/external_effects.h"
#include "base/strings.h"
#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

// "<sentinel>: <suffix>", still matching the sentinel.
Error withReason(const Error& sentinel, std::string suffix) {
  return Error::Wrapping(sentinel.message() + ": " + suffix, {sentinel});
}

bool leaseLive(const Time& expires, const Time& now) { return expires.After(now); }

// The start-up notion of an input bound to its workflow: it has an input id, or it is the
// record an older version left while recovering a workflow.
bool boundInput(const api::ActiveInputRecord& r) {
  if (!r.InputID.empty()) return true;
  return r.State == api::ActiveInputRecovering && !r.WorkflowID.empty() && r.SourceVersion.empty() &&
         r.ReservationID.empty() && r.RequestedPath.empty();
}

Result<bool> anyRow(const Context& ctx, Conn& tx, std::string_view sql, std::initializer_list<Arg> args = {}) {
  auto row = tx.QueryRow(ctx, sql, args);
  if (row) return true;
  if (row.error().Is(ErrNoRows)) return false;
  return row.error();
}

std::string describeImpact(const api::ConfigImpactDetail& impact) {
  std::vector<std::string> ids;
  for (const auto& id : impact.TrackerIDs) ids.push_back(id.str());
  return "{" + impact.Kind.str() + " [" + Join(ids, " ") + "]}";
}

// Live work leases of the operations still queued or running.
Result<void> requireNoLiveWorkLease(const Context& ctx, Conn& tx, const Time& now) {
  auto rows = tx.Query(ctx,
                       "SELECT w.lease_expires_at FROM release_workflow_work w JOIN release_workflow_operations o "
                       "ON o.owner_id = w.owner_id AND o.workflow_id = w.workflow_id AND o.operation_id = w.operation_id "
                       "WHERE o.status IN ('queued', 'running') AND w.completed_at IS NULL");
  if (!rows) return Wrap(rows.error(), "db inspect config activation work leases");
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate config activation work leases");
    if (!*next) return Ok();
    auto expires = Time::ParseRFC3339(rows->Text(0));
    if (!expires) return Wrap(expires.error(), "db parse config activation work lease");
    if (leaseLive(*expires, now)) return withReason(api::ErrActiveInputBusy, "reason=operation_work_lease_live");
  }
}

}  // namespace

Result<api::ActiveInputRecord> requireConfigActivationSafeForStartup(const Context& ctx, Conn& tx, bool startup) {
  auto loaded = loadActiveInput(ctx, tx);
  if (!loaded) return Wrap(loaded.error(), "db inspect config activation active input");
  const api::ActiveInputRecord active = std::move(*loaded);
  const Time now = Time::Now();
  const bool input_lease_live = leaseLive(active.LeaseExpiresAt, now);

  if (active.State != api::ActiveInputEmpty && active.State != api::ActiveInputActive) {
    if (!startup) return api::ErrActiveInputBusy;
    if (input_lease_live) {
      return withReason(api::ErrActiveInputBusy,
                        "reason=transitional_input_lease_live state=" + active.State.str());
    }
  }

  auto busy = anyRow(ctx, tx, "SELECT 1 FROM release_workflow_operations WHERE status IN ('queued', 'running') LIMIT 1");
  if (!busy) return Wrap(busy.error(), "db inspect config activation work");
  if (*busy) {
    if (!startup) return api::ErrActiveInputBusy;
    if (!boundInput(active) || active.WorkflowID.empty()) {
      return withReason(api::ErrActiveInputBusy, "reason=operation_input_missing state=" + active.State.str());
    }
    if (input_lease_live) {
      return withReason(api::ErrActiveInputBusy, "reason=operation_input_lease_live state=" + active.State.str());
    }
    auto foreign = anyRow(ctx, tx,
                          "SELECT 1 FROM release_workflow_operations WHERE status IN ('queued', 'running') "
                          "AND (owner_id <> ? OR workflow_id <> ?) LIMIT 1",
                          {active.OwnerID, active.WorkflowID.str()});
    if (!foreign) return Wrap(foreign.error(), "db inspect config activation operation ownership");
    if (*foreign) return withReason(api::ErrActiveInputBusy, "reason=operation_owner_mismatch");
    TRY(requireNoLiveWorkLease(ctx, tx, now));
  }

  auto effects = anyRow(ctx, tx,
                        "SELECT 1 FROM release_workflow_effects WHERE status IN ('started', 'unknown') LIMIT 1");
  if (!effects) return Wrap(effects.error(), "db inspect config activation effects");
  if (*effects) {
    if (!startup) return api::ErrExternalEffectOutcomeUnknown;
    return withReason(api::ErrExternalEffectOutcomeUnknown, "reason=unresolved_workflow_effect");
  }

  if (startup) {
    auto fences = anyRow(ctx, tx, "SELECT 1 FROM submission_fences WHERE status IN ('started', 'unknown') LIMIT 1");
    if (!fences) return Wrap(fences.error(), "db inspect config activation submission fences");
    if (*fences) return withReason(api::ErrExternalEffectOutcomeUnknown, "reason=unresolved_submission_fence");
  }
  return active;
}

Result<api::ActiveInputRecord> requireConfigActivationSafe(const Context& ctx, Conn& tx) {
  return requireConfigActivationSafeForStartup(ctx, tx, false);
}

Result<api::ActiveInputRecord> requireStartupConfigActivationSafe(const Context& ctx, Conn& tx) {
  return requireConfigActivationSafeForStartup(ctx, tx, true);
}

Result<bool> ConfigActivationSafe(SQLiteRepository& repo, const Context& ctx) {
  if (repo.database() == nullptr) return Error::New("db: repository not initialized");
  std::optional<Error> failure;
  auto ran = repo.withWriteTx(ctx, "check config activation safety", [&](Conn& tx) -> Result<void> {
    failure.reset();
    auto safe = requireConfigActivationSafe(ctx, tx);
    if (!safe) failure = safe.error();
    return Ok();  // only reads: nothing to keep or undo
  });
  if (!ran) return ran.error();
  if (!failure) return true;
  if (failure->Is(api::ErrActiveInputBusy) || failure->Is(api::ErrExternalEffectOutcomeUnknown)) return false;
  return *failure;
}

Result<void> applyConfigActivationWorkflowImpacts(const Context& ctx, Conn& tx,
                                                  const std::vector<api::ConfigImpactDetail>& impacts,
                                                  const ConfigActivationWorkflowTransform& transform,
                                                  const api::ActiveInputRecord& active) {
  auto loaded = loadWorkflowState(ctx, tx, active.OwnerID, active.WorkflowID);
  if (!loaded) return Wrap(loaded.error(), "db load config activation workflow");
  api::ReleaseWorkflowStateRecord current = std::move(*loaded);
  for (const api::ConfigImpactDetail& impact : impacts) {
    auto transformed = transform(current, impact);
    if (!transformed) {
      return Wrapf(transformed.error(), "db apply config activation workflow impact {}", describeImpact(impact));
    }
    api::ReleaseWorkflowStateRecord next = std::move(*transformed);
    const bool valid = next.OwnerID == current.OwnerID && next.WorkflowID == current.WorkflowID &&
                       (next.Revision == current.Revision || next.Revision == current.Revision + 1) &&
                       next.CreatedAt == current.CreatedAt && !next.UpdatedAt.Before(current.UpdatedAt) &&
                       !next.Payload.empty();
    if (!valid) return Error::New("db: config activation workflow transform returned invalid record");
    if (next.Revision == current.Revision) {
      if (next.Status != current.Status || next.Payload != current.Payload || next.UpdatedAt != current.UpdatedAt) {
        return Error::New("db: config activation workflow transform failed to advance revision");
      }
      continue;
    }
    const PreparedWorkflowStorage storage = TRY(prepareWorkflowStorage(next));
    auto updated = tx.Exec(ctx,
                           "UPDATE release_workflow_states SET revision = ?, status = ?, state_json = ?, updated_at = ? "
                           "WHERE owner_id = ? AND workflow_id = ? AND revision = ?",
                           {static_cast<long long>(next.Revision), next.Status.str(),
                            Blob{storage.StateJSON(next.Payload)}, FormatWorkflowStateTime(next.UpdatedAt),
                            next.OwnerID, next.WorkflowID.str(), static_cast<long long>(current.Revision)});
    if (!updated) return Wrap(updated.error(), "db save config activation workflow");
    if (*updated != 1) return api::ErrWorkflowRevisionConflict;
    TRY(writeWorkflowStorage(ctx, tx, next, storage));
    current = std::move(next);
  }
  return Ok();
}

}  // namespace strev::db
