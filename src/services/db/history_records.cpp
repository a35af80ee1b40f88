// History entries, the detailed record of one path, what deletion must keep, and the
// cleanup snapshot of one path.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "base/strings.h"
#include "services/db/active_input_guards.h"
#include "services/db/errors.h"
#include "services/db/history_store.h"
#include "services/db/internal/content_rows.h"
#include "services/db/workflow_storage.h"

namespace strev::db {

namespace {

// The union of (source_path, image_path) over the six tables that record image files.
constexpr std::string_view kImagePaths =
    "(SELECT source_path, image_path FROM screenshots UNION ALL "
    "SELECT source_path, image_path FROM uploaded_images UNION ALL "
    "SELECT source_path, image_path FROM screenshot_final_selections UNION ALL "
    "SELECT source_path, image_path FROM screenshot_slots UNION ALL "
    "SELECT source_path, image_path FROM screenshot_slot_variants UNION ALL "
    "SELECT source_path, image_path FROM media_reusable_assets)";

// Whether a workflow's ownership row cannot be trusted: missing, of another revision, or
// ambiguous.
constexpr std::string_view kOwnershipUncertain =
    "(o.owner_id IS NULL OR o.revision <> s.revision OR o.ambiguous IS NULL OR o.ambiguous <> 0)";

void addScope(std::vector<api::WorkflowScope>& scopes, std::string_view owner, const api::WorkflowID& workflow) {
  api::WorkflowScope scope{std::string(owner), workflow};
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(std::move(scope));
}

struct workflowSourceRow {
  std::optional<std::string> path;
  bool uncertain = false;
};

// The source rows of one stored workflow with its ownership flag; no row when the state does
// not exist.
Result<std::vector<workflowSourceRow>> workflowSources(const Context& ctx, Conn& conn, std::string_view owner,
                                                       std::string_view workflow) {
  auto rows = conn.Query(ctx,
                         fmt::format("SELECT src.source_path, {} FROM release_workflow_states s "
                                     "LEFT JOIN release_workflow_ownership o ON o.owner_id = s.owner_id "
                                     "AND o.workflow_id = s.workflow_id "
                                     "LEFT JOIN release_workflow_sources src ON src.owner_id = s.owner_id "
                                     "AND src.workflow_id = s.workflow_id "
                                     "WHERE s.owner_id = ? AND s.workflow_id = ? ORDER BY src.source_path",
                                     kOwnershipUncertain),
                         {owner, workflow});
  if (!rows) return rows.error();
  std::vector<workflowSourceRow> out;
  while (true) {
    auto next = rows->Next();
    if (!next) return next.error();
    if (!*next) break;
    out.push_back({rows->NullableText(0), rows->Int64(1) != 0});
  }
  return out;
}

// The workflows that hold live work or an open outcome: a queued or running operation, an
// unexpired (or unreadable) work lease, an open effect, or an open fence of a stored workflow.
Result<std::set<std::pair<std::string, std::string>>> busyWorkflows(const Context& ctx, Conn& conn) {
  std::set<std::pair<std::string, std::string>> busy;
  for (std::string_view sql :
       {"SELECT owner_id, workflow_id FROM release_workflow_operations WHERE status IN ('queued', 'running')",
        "SELECT owner_id, workflow_id FROM release_workflow_effects WHERE status IN ('started', 'unknown')",
        "SELECT f.owner_id, f.workflow_id FROM submission_fences f WHERE f.status IN ('started', 'unknown') "
        "AND EXISTS (SELECT 1 FROM release_workflow_states s WHERE s.owner_id = f.owner_id "
        "AND s.workflow_id = f.workflow_id)"}) {
    auto rows = conn.Query(ctx, sql);
    if (!rows) return rows.error();
    while (true) {
      auto next = rows->Next();
      if (!next) return next.error();
      if (!*next) break;
      busy.emplace(rows->Text(0), rows->Text(1));
    }
  }
  // Lease times are compared as instants: texts of other widths do not order as the instants.
  const Time now = Time::Now();
  auto rows = conn.Query(ctx,
                         "SELECT owner_id, workflow_id, lease_expires_at FROM release_workflow_work "
                         "WHERE completed_at IS NULL");
  if (!rows) return rows.error();
  while (true) {
    auto next = rows->Next();
    if (!next) return next.error();
    if (!*next) break;
    auto expires = Time::ParseRFC3339(rows->Text(2));
    if (!expires || expires->After(now)) busy.emplace(rows->Text(0), rows->Text(1));
  }
  return busy;
}

api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list) {
  if (list.empty()) return {};
  for (const auto& o : list) {
    if (IsBlank(o.GroupKey)) return o;
  }
  for (const auto& o : list) {
    if (!IsBlank(o.Description)) return o;
  }
  return list.front();
}

}  // namespace

Result<void> HistoryStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<void> HistoryStore::WithHistoryDeletion(Context& ctx, const std::function<Result<void>(Context&)>& fn) {
  TRY(checkReady());
  return repo_->WithHistoryDeletion(ctx, [&](const Context& carried) -> Result<void> {
    Context inner = carried;
    return fn(inner);
  });
}

// ---- history entries ----

Result<std::vector<api::HistoryEntry>> HistoryStore::ListHistoryEntries(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(
      ctx,
      "SELECT f.path, f.release_title, f.release_source, f.release_resolution, f.updated_at, "
      "(SELECT u.status FROM upload_records u WHERE u.source_path = f.path ORDER BY u.created_at DESC, u.id DESC "
      "LIMIT 1), "
      "(SELECT u.created_at FROM upload_records u WHERE u.source_path = f.path ORDER BY u.created_at DESC, u.id DESC "
      "LIMIT 1), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.disposition <> 'advisory'), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.disposition = 'advisory') "
      "FROM file_metadata f WHERE NOT (f.source_size = 0 AND TRIM(f.disc_type) = '' AND TRIM(f.video_path) = '' "
      "AND TRIM(f.release_type) = '' AND TRIM(f.release_artist) = '' AND TRIM(f.release_title) = '' "
      "AND TRIM(f.release_subtitle) = '' AND TRIM(f.release_alt) = '' AND TRIM(f.release_source) = '' "
      "AND TRIM(f.release_resolution) = '' AND TRIM(f.release_ext) = '' AND TRIM(f.release_site) = '' "
      "AND TRIM(f.release_genre) = '' AND TRIM(f.release_channels) = '' AND TRIM(f.release_collection) = '' "
      "AND TRIM(f.release_region) = '' AND TRIM(f.release_size) = '' AND TRIM(f.release_group) = '' "
      "AND TRIM(f.release_disc) = '' AND (TRIM(f.file_list) = '' OR TRIM(f.file_list) = '[]') "
      "AND f.release_year = 0 AND f.release_month = 0 AND f.release_day = 0) "
      "ORDER BY f.updated_at DESC, f.path ASC");
  if (!rows) return Wrap(rows.error(), "db list history entries");
  std::vector<api::HistoryEntry> entries;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list history entries");
    if (!*next) break;
    api::HistoryEntry e;
    e.SourcePath = rows->Text(0);
    e.ReleaseTitle = rows->Text(1);
    e.ReleaseSource = rows->Text(2);
    e.ReleaseResolution = rows->Text(3);
    e.MetadataUpdatedAt = storedTime(rows->Text(4));
    e.LatestUploadStatus = rows->Text(5);
    e.LatestUploadAt = storedTime(rows->Text(6));
    e.RuleFailureCount = rows->Int64(7);
    e.RuleAdvisoryCount = rows->Int64(8);
    entries.push_back(std::move(e));
  }
  return entries;
}

// ---- the record of one path ----

Result<api::HistoryRecord> HistoryStore::LoadHistoryRecord(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  api::HistoryRecord record;
  bool metadata_found = true;
  if (auto metadata = release_.GetByPath(ctx, source_path)) {
    record.Metadata = std::move(*metadata);
  } else if (metadata.error().SameAs(ErrNotFound)) {
    metadata_found = false;
    record.Metadata.Path = std::string(source_path);
  } else {
    return Wrap(metadata.error(), "db history record metadata");
  }
  record.SourcePath = record.Metadata.Path;
  record.ReleaseTitle = record.Metadata.Title;
  record.ReleaseSource = record.Metadata.Source;
  record.ReleaseResolution = record.Metadata.Resolution;
  record.MetadataUpdatedAt = record.Metadata.UpdatedAt;

  auto corrections = repo_->LoadReleaseCorrections(ctx, source_path);
  if (!corrections) return Wrap(corrections.error(), "db history record corrections");
  record.Corrections = std::move(*corrections);

  if (auto prepared = repo_->LoadPreparedRelease(ctx, source_path)) {
    record.PreparedRelease = std::move(*prepared);
  } else if (!prepared.error().SameAs(ErrNotFound)) {
    return Wrap(prepared.error(), "db history record prepared release");
  }
  if (!metadata_found && !record.PreparedRelease && record.Corrections.Revision == 0) {
    return Wrap(ErrNotFound, "db history record");
  }

  if (auto overrides = release_.GetReleaseNameOverrides(ctx, source_path)) {
    record.ReleaseNameOverrides = std::move(*overrides);
  } else if (!overrides.error().SameAs(ErrNotFound)) {
    return Wrap(overrides.error(), "db history record release overrides");
  }
  if (auto descriptions = release_.ListDescriptionOverridesByPath(ctx, source_path)) {
    record.DescriptionOverrides = std::move(*descriptions);
    record.DescriptionOverride = preferredHistoryDescriptionOverride(record.DescriptionOverrides);
  } else if (!descriptions.error().SameAs(ErrNotFound)) {
    return Wrap(descriptions.error(), "db history record description overrides");
  }
  if (auto playlists = release_.GetPlaylistSelection(ctx, source_path)) {
    record.PlaylistSelection = std::move(*playlists);
  } else if (!playlists.error().SameAs(ErrNotFound)) {
    return Wrap(playlists.error(), "db history record playlist selection");
  }
  auto trackers = uploads_.ListTrackerMetadataByPath(ctx, source_path);
  if (!trackers) return Wrap(trackers.error(), "db history record tracker metadata");
  record.TrackerMetadata = std::move(*trackers);
  auto failures = uploads_.ListTrackerRuleFailuresByPath(ctx, source_path);
  if (!failures) return Wrap(failures.error(), "db history record tracker failures");
  record.TrackerRuleFailures = std::move(*failures);

  if (record.PreparedRelease) {
    auto binding = record.PreparedRelease->MediaBinding();
    if (!binding) return Wrap(binding.error(), "db history record media binding");
    auto screenshots = media_.ListScreenshotsByPath(ctx, *binding);
    if (!screenshots) return Wrap(screenshots.error(), "db history record screenshots");
    record.Screenshots = std::move(*screenshots);
    auto selections = media_.ListFinalSelections(ctx, *binding);
    if (!selections) return Wrap(selections.error(), "db history record final selections");
    record.FinalSelections = std::move(*selections);
    auto uploaded = media_.ListUploadedImagesByPath(ctx, *binding);
    if (!uploaded) return Wrap(uploaded.error(), "db history record uploaded images");
    record.UploadedImages = std::move(*uploaded);
  }

  auto uploads = uploads_.ListUploadHistoryByPath(ctx, source_path);
  if (!uploads) return Wrap(uploads.error(), "db history record upload history");
  record.UploadHistory = std::move(*uploads);
  if (!record.UploadHistory.empty()) {
    record.LatestUploadStatus = record.UploadHistory.front().Status;
    record.LatestUploadAt = record.UploadHistory.front().CreatedAt;
  }
  return record;
}

// ---- what deletion must keep ----

Result<HistoryProtection> listHistoryProtectedSources(const Context& ctx, Conn& conn) {
  HistoryProtection out;
  const api::ActiveInputRecord input = TRY(loadActiveInput(ctx, conn));
  if (input.State != api::ActiveInputEmpty) {
    if (!IsBlank(input.OwnerID) && !input.WorkflowID.empty()) addScope(out.Workflows, input.OwnerID, input.WorkflowID);
    addOrphanHistoryPath(out.Paths, input.RequestedPath);
    if (!input.InputID.empty()) {
      auto row = conn.QueryRow(ctx, "SELECT canonical_path FROM input_records WHERE id = ?", {input.InputID});
      if (row) {
        addOrphanHistoryPath(out.Paths, row->Text(0));
      } else if (!row.error().Is(ErrNoRows)) {
        return Wrap(row.error(), "db list history protected input");
      }
    }
    if (!input.WorkflowID.empty()) {
      auto sources = workflowSources(ctx, conn, input.OwnerID, input.WorkflowID.str());
      if (!sources) return Wrap(sources.error(), "db list history protected active workflow");
      for (const workflowSourceRow& row : *sources) {
        if (row.path) addOrphanHistoryPath(out.Paths, *row.path);
        if (row.uncertain) out.Uncertain = true;
      }
    }
    if (out.Paths.empty()) out.Uncertain = true;
  }
  auto busy = busyWorkflows(ctx, conn);
  if (!busy) return Wrap(busy.error(), "db list history protected workflows");
  for (const auto& [owner, workflow] : *busy) {
    addScope(out.Workflows, owner, api::WorkflowID(workflow));
    auto sources = workflowSources(ctx, conn, owner, workflow);
    if (!sources) return Wrap(sources.error(), "db list history protected workflows");
    if (sources->empty()) out.Uncertain = true;
    for (const workflowSourceRow& row : *sources) {
      if (row.uncertain || !row.path) out.Uncertain = true;
      if (row.path) addOrphanHistoryPath(out.Paths, *row.path);
    }
  }
  std::sort(out.Paths.begin(), out.Paths.end());
  return out;
}

Result<std::vector<std::string>> HistoryStore::ListHistoryProtectedSourcePaths(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  HistoryProtection protection = TRY(listHistoryProtectedSources(ctx, lease.conn()));
  if (protection.Uncertain) return api::ErrActiveInputBusy;
  return std::move(protection.Paths);
}

Result<std::vector<std::string>> HistoryStore::ListStoredHistoryArtifactPaths(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows =
      lease->Query(ctx, fmt::format("SELECT DISTINCT image_path FROM {} WHERE TRIM(image_path) <> ''", kImagePaths));
  if (!rows) return Wrap(rows.error(), "db list stored history artifacts");
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate stored history artifacts");
    if (!*next) break;
    std::string path(TrimSpace(rows->Text(0)));
    if (!path.empty() && seen.insert(path).second) paths.push_back(std::move(path));
  }
  return paths;
}

// ---- what deleting one path removes ----

Result<api::HistoryCleanupSnapshot> HistoryStore::LoadHistoryCleanupSnapshot(Context& ctx,
                                                                             std::string_view source_path) {
  TRY(checkReady());
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  api::HistoryCleanupSnapshot snapshot;
  {
    Lease lease = TRY(repo_->readConn(ctx));
    Conn& conn = lease.conn();
    auto workflows = matchingStoredReleaseWorkflowStates(ctx, conn, path);
    if (!workflows) return Wrap(workflows.error(), "db history cleanup workflow scopes");
    TRY(rejectActiveHistoryPurge(ctx, conn, path));
    TRY(rejectHistoryPurgeWorkflowActivity(ctx, conn, *workflows));
    snapshot.WorkflowScopes = std::move(*workflows);
    auto rows = conn.Query(ctx, fmt::format("SELECT image_path FROM {} WHERE source_path = ?", kImagePaths), {path});
    if (!rows) return Wrap(rows.error(), "db history cleanup artifact paths");
    std::unordered_set<std::string> seen;
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db history cleanup iterate artifact paths");
      if (!*next) break;
      std::string image(TrimSpace(rows->Text(0)));
      if (!image.empty() && seen.insert(image).second) snapshot.ArtifactPaths.push_back(std::move(image));
    }
  }
  if (auto metadata = release_.GetByPath(ctx, path)) snapshot.Metadata = std::move(*metadata);
  return snapshot;
}

}  // namespace strev::db
