// The source paths the database holds anything about, and the purge of one of them.
#include <algorithm>
#include <array>
#include <set>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "base/strings.h"
#include "pathing/pathing.h"
#include "services/db/active_input_guards.h"
#include "services/db/errors.h"
#include "services/db/history_store.h"
#include "services/db/internal/legacy_ui_state.h"
#include "services/db/workflow_storage.h"

namespace strev::db {

namespace {

struct contentTable {
  std::string_view table;
  std::string_view column;
};

// The per-source content tables in purge order. The purge matches the trimmed path exactly.
constexpr std::array<contentTable, 22> kContentTables = {{
    {"dvd_dudivedod", "source_path"},
    {"prepared_release_current", "source_path"},
    {"metadata_evidence", "source_path"},
    {"external_metadata", "source_path"},
    {"external_ids", "source_path"},
    {"release_overrides", "source_path"},
    {"description_overrides", "source_path"},
    {"description_reusable", "source_path"},
    {"playlist_selections", "source_path"},
    {"tracker_metadata", "source_path"},
    {"tracker_rule_failures", "source_path"},
    {"screenshot_final_selections", "source_path"},
    {"screenshots", "source_path"},
    {"screenshot_slot_variants", "source_path"},
    {"screenshot_slots", "source_path"},
    {"uploaded_images", "source_path"},
    {"media_reusable_hosted_links", "source_path"},
    {"media_reusable_assets", "source_path"},
    {"media_reusable_commits", "source_path"},
    {"input_records", "canonical_path"},
    {"upload_records", "source_path"},
    {"file_metadata", "path"},
}};

const std::string& storedPathsQuery() {
  static const std::string sql = [] {
    std::vector<std::string> parts;
    for (const contentTable& t : kContentTables)
      parts.push_back(fmt::format("SELECT {} AS p FROM {}", t.column, t.table));
    parts.push_back("SELECT source_path AS p FROM media_reusable_tombstones");
    return fmt::format("SELECT p FROM ({}) WHERE TRIM(p) <> '' ORDER BY p", Join(parts, " UNION "));
  }();
  return sql;
}

Result<std::vector<std::string>> listStoredReleaseWorkflowPaths(const Context& ctx, Conn& conn) {
  auto rows = conn.Query(ctx, "SELECT DISTINCT source_path FROM release_workflow_sources ORDER BY source_path");
  if (!rows) return Wrap(rows.error(), "db list stored release workflow paths");
  std::vector<std::string> paths;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate stored release workflow paths");
    if (!*next) break;
    paths.push_back(rows->Text(0));
  }
  return paths;
}

// Whether the workflow has an effect (or, with `fences`, a submission fence) whose outcome is
// open.
Result<bool> hasOpenOutcome(const Context& ctx, Conn& conn, std::string_view owner, std::string_view workflow,
                            bool fences) {
  auto row = conn.QueryRow(
      ctx,
      fences ? "SELECT EXISTS (SELECT 1 FROM release_workflow_effects WHERE owner_id = ?1 AND workflow_id = ?2 "
               "AND status IN ('started', 'unknown')) OR EXISTS (SELECT 1 FROM submission_fences "
               "WHERE owner_id = ?1 AND workflow_id = ?2 AND status IN ('started', 'unknown'))"
             : "SELECT EXISTS (SELECT 1 FROM release_workflow_effects WHERE owner_id = ?1 AND workflow_id = ?2 "
               "AND status IN ('started', 'unknown'))",
      {owner, workflow});
  if (!row) return row.error();
  return row->Int64(0) != 0;
}

// Whether the workflow has a queued or running operation or a work lease not yet completed
// and not expired (an unreadable expiry counts as live).
Result<bool> hasLiveWork(const Context& ctx, Conn& conn, std::string_view owner, std::string_view workflow) {
  {
    auto row = conn.QueryRow(ctx,
                             "SELECT EXISTS (SELECT 1 FROM release_workflow_operations WHERE owner_id = ? "
                             "AND workflow_id = ? AND status IN ('queued', 'running'))",
                             {owner, workflow});
    if (!row) return row.error();
    if (row->Int64(0) != 0) return true;
  }
  auto rows = conn.Query(ctx,
                         "SELECT lease_expires_at FROM release_workflow_work WHERE owner_id = ? AND workflow_id = ? "
                         "AND completed_at IS NULL",
                         {owner, workflow});
  if (!rows) return rows.error();
  const Time now = Time::Now();
  while (true) {
    auto next = rows->Next();
    if (!next) return next.error();
    if (!*next) return false;
    auto expires = Time::ParseRFC3339(rows->Text(0));
    if (!expires || expires->After(now)) return true;
  }
}

}  // namespace

// ---- refusals ----

Result<void> rejectActiveHistoryPurge(const Context& ctx, Conn& conn, std::string_view path) {
  const api::ActiveInputRecord input = TRY(loadActiveInput(ctx, conn));
  if (input.State == api::ActiveInputEmpty) return Ok();
  std::vector<std::string> candidates = {input.RequestedPath};
  if (!IsBlank(input.InputID)) {
    auto row = conn.QueryRow(ctx, "SELECT canonical_path FROM input_records WHERE id = ?", {input.InputID});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return api::ErrActiveInputBusy;
      return Wrap(row.error(), "db purge content: active input path");
    }
    candidates.push_back(row->Text(0));
  }
  const bool held = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& candidate) {
    return !IsBlank(candidate) && pathing::SamePath(candidate, path);
  });
  if (!held) return Ok();
  if (!input.WorkflowID.empty()) {
    auto open = hasOpenOutcome(ctx, conn, input.OwnerID, input.WorkflowID.str(), false);
    if (!open) return Wrap(open.error(), "db purge content: inspect active input effects");
    if (*open) return api::ErrExternalEffectOutcomeUnknown;
  }
  return api::ErrActiveInputBusy;
}

Result<std::vector<api::WorkflowScope>> matchingStoredReleaseWorkflowStates(const Context& ctx, Conn& conn,
                                                                            std::string_view path) {
  TRY(requireWorkflowOwnershipCertain(ctx, conn));
  auto rows = conn.Query(ctx,
                         "SELECT owner_id, workflow_id, source_path FROM release_workflow_sources "
                         "ORDER BY owner_id, workflow_id, source_path");
  if (!rows) return Wrap(rows.error(), "db purge content list release workflow sources");
  std::vector<api::WorkflowScope> matching;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db purge content iterate release workflow sources");
    if (!*next) break;
    if (!pathing::SamePath(rows->Text(2), path)) continue;
    api::WorkflowScope scope{rows->Text(0), api::WorkflowID(rows->Text(1))};
    if (std::find(matching.begin(), matching.end(), scope) == matching.end()) matching.push_back(std::move(scope));
  }
  return matching;
}

Result<void> rejectHistoryPurgeWorkflowActivity(const Context& ctx, Conn& conn,
                                                const std::vector<api::WorkflowScope>& workflows) {
  const api::ActiveInputRecord input = TRY(loadActiveInput(ctx, conn));
  for (const api::WorkflowScope& w : workflows) {
    const bool active =
        input.State != api::ActiveInputEmpty && input.OwnerID == w.OwnerID && input.WorkflowID == w.WorkflowID;
    // Every workflow's open outcomes refuse, not only the active one's: deleting a workflow
    // would drop the effect records that its reconciliation needs.
    auto open = hasOpenOutcome(ctx, conn, w.OwnerID, w.WorkflowID.str(), true);
    if (!open) return Wrap(open.error(), "db purge content: inspect matching active effects");
    if (*open) return api::ErrExternalEffectOutcomeUnknown;
    auto live = hasLiveWork(ctx, conn, w.OwnerID, w.WorkflowID.str());
    if (!live) return Wrap(live.error(), "db purge content: inspect matching workflow work");
    if (*live || active) return api::ErrActiveInputBusy;
  }
  return Ok();
}

// ---- listing ----

Result<std::vector<std::string>> HistoryStore::ListStoredReleasePaths(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  Conn& conn = lease.conn();
  std::set<std::string> paths;
  {
    auto rows = conn.Query(ctx, storedPathsQuery());
    if (!rows) return Wrap(rows.error(), "db list stored release paths");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db list stored release paths");
      if (!*next) break;
      paths.insert(rows->Text(0));
    }
  }
  for (std::string& path : TRY(listStoredReleaseWorkflowPaths(ctx, conn))) paths.insert(std::move(path));
  for (auto& group : TRY(listLegacyUIStateSourceGroups(ctx, conn))) {
    for (std::string& path : group) paths.insert(std::move(path));
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

// ---- purge ----

Result<void> HistoryStore::PurgeContentData(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  if (auto err = ctx.Err()) return Wrap(*err, "db purge content: context canceled");
  api::Logger& log = repo_->logger();
  log.Debugf("db: purge content data started path={}", path);
  int64_t removed = 0;
  TRY(repo_->withWriteTx(ctx, "purge content", [&](Conn& tx) -> Result<void> {
    removed = 0;
    TRY(rejectActiveHistoryPurge(ctx, tx, path));
    const std::vector<api::WorkflowScope> workflows = TRY(matchingStoredReleaseWorkflowStates(ctx, tx, path));
    TRY(rejectHistoryPurgeWorkflowActivity(ctx, tx, workflows));
    // Submission fences stay: they remember that the content went to a site, beyond the
    // workflow that sent it. Everything else of the workflow goes with its state row.
    for (const api::WorkflowScope& w : workflows) {
      auto deleted = tx.Exec(ctx, "DELETE FROM release_workflow_states WHERE owner_id = ? AND workflow_id = ?",
                             {w.OwnerID, w.WorkflowID.str()});
      if (!deleted) return Wrap(deleted.error(), "db purge content workflow state");
      removed += *deleted;
    }
    auto tombstones = tx.Exec(
        ctx,
        "DELETE FROM media_reusable_tombstones WHERE source_path = ?1 OR (source_path = '' AND EXISTS (SELECT 1 "
        "FROM media_reusable_assets a WHERE a.source_path = ?1 "
        "AND a.compatibility_key = media_reusable_tombstones.compatibility_key "
        "AND a.capture_fingerprint = media_reusable_tombstones.capture_fingerprint "
        "AND a.content_sha256 = media_reusable_tombstones.content_sha256) AND NOT EXISTS (SELECT 1 "
        "FROM media_reusable_assets a WHERE a.source_path <> ?1 "
        "AND a.compatibility_key = media_reusable_tombstones.compatibility_key "
        "AND a.capture_fingerprint = media_reusable_tombstones.capture_fingerprint "
        "AND a.content_sha256 = media_reusable_tombstones.content_sha256))",
        {path});
    if (!tombstones) return Wrap(tombstones.error(), "db purge content reusable tombstones");
    removed += *tombstones;
    for (const contentTable& t : kContentTables) {
      auto deleted = tx.Exec(ctx, fmt::format("DELETE FROM {} WHERE {} = ?", t.table, t.column), {path});
      if (!deleted) return Wrap(deleted.error(), "db purge content");
      removed += *deleted;
    }
    removed += TRY(purgeLegacyUIState(ctx, tx, path));
    return Ok();
  }));
  log.Debugf("db: purge content data completed path={} rows_removed={}", path, removed);
  return Ok();
}

}  // namespace strev::db
