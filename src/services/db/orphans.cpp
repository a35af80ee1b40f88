// Orphaned history: the stored source paths and the workflows that nothing shown or live
// refers to any more, for the start-up cleanup. The decision is all or nothing: whenever the
// store cannot tell reliably what a workflow owns, nothing is orphaned.
#include <algorithm>

#include "base/strings.h"
#include "pathing/pathing.h"
#include "services/db/history_store.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

struct orphanHistoryWorkflow {
  api::WorkflowScope scope;
  std::vector<std::string> paths;
  bool ambiguous = false;
  bool empty = false;
};

Result<std::vector<orphanHistoryWorkflow>> listOrphanHistoryWorkflows(const Context& ctx, Conn& conn) {
  auto rows = conn.Query(ctx,
                         "SELECT s.owner_id, s.workflow_id, (o.owner_id IS NULL OR o.revision <> s.revision "
                         "OR o.ambiguous IS NULL OR o.ambiguous <> 0), COALESCE(o.empty, 0), src.source_path "
                         "FROM release_workflow_states s LEFT JOIN release_workflow_ownership o "
                         "ON o.owner_id = s.owner_id AND o.workflow_id = s.workflow_id "
                         "LEFT JOIN release_workflow_sources src ON src.owner_id = s.owner_id "
                         "AND src.workflow_id = s.workflow_id ORDER BY s.owner_id, s.workflow_id, src.source_path");
  if (!rows) return Wrap(rows.error(), "db list orphaned history workflows");
  std::vector<orphanHistoryWorkflow> workflows;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate orphaned history workflows");
    if (!*next) break;
    const std::string owner = rows->Text(0);
    const std::string workflow = rows->Text(1);
    if (workflows.empty() || workflows.back().scope.OwnerID != owner ||
        workflows.back().scope.WorkflowID.str() != workflow) {
      workflows.push_back({{owner, api::WorkflowID(workflow)}, {}, rows->Int64(2) != 0, rows->Int64(3) != 0});
    }
    if (auto path = rows->NullableText(4)) addOrphanHistoryPath(workflows.back().paths, *path);
  }
  return workflows;
}

Result<bool> orphanHistoryWorkflowHasEffectsOrFences(const Context& ctx, Conn& conn, const api::WorkflowScope& w) {
  auto row = conn.QueryRow(ctx,
                           "SELECT EXISTS (SELECT 1 FROM release_workflow_effects WHERE owner_id = ?1 "
                           "AND workflow_id = ?2) OR EXISTS (SELECT 1 FROM submission_fences WHERE owner_id = ?1 "
                           "AND workflow_id = ?2)",
                           {w.OwnerID, w.WorkflowID.str()});
  if (!row) return Wrap(row.error(), "db inspect orphaned history workflow effects");
  return row->Int64(0) != 0;
}

// Whether the stored document of a workflow that the listing would let go still reads as the
// ownership index says: it loads (its snapshot storage intact), classifies as certain, names
// no path the index lacks, and is empty when the index marks it empty. The index is written
// when a state is saved; a document damaged or written by other means since must not be
// deleted on the index's word.
bool storedDocumentConfirms(const Context& ctx, Conn& conn, const orphanHistoryWorkflow& w) {
  auto state = loadWorkflowState(ctx, conn, w.scope.OwnerID, w.scope.WorkflowID);
  if (!state) return false;
  const WorkflowOwnershipClassification classified = classifyOrphanHistoryWorkflow(state->Payload);
  if (classified.Ambiguous || (w.empty && !classified.Empty)) return false;
  return std::all_of(classified.Paths.begin(), classified.Paths.end(), [&](const std::string& path) {
    return std::find(w.paths.begin(), w.paths.end(), path) != w.paths.end();
  });
}

bool isProtected(const HistoryProtection& protection, const api::WorkflowScope& scope) {
  return std::find(protection.Workflows.begin(), protection.Workflows.end(), scope) != protection.Workflows.end();
}

}  // namespace

bool orphanHistoryPathRelated(std::string_view path, const std::vector<std::string>& paths) {
  const std::string_view trimmed = TrimSpace(path);
  if (!trimmed.empty() && std::find(paths.begin(), paths.end(), trimmed) != paths.end()) return true;
  for (const std::string& entry : paths) {
    if (pathing::SamePath(path, entry) || pathing::IsWithinRoot(entry, path) || pathing::IsWithinRoot(path, entry)) {
      return true;
    }
  }
  return false;
}

Result<OrphanedHistory> HistoryStore::ListOrphanedHistoryPaths(Context& ctx) {
  TRY(checkReady());
  auto stored = ListStoredReleasePaths(ctx);
  if (!stored) return Wrap(stored.error(), "db list orphaned history stored paths");
  auto entries = ListHistoryEntries(ctx);
  if (!entries) return Wrap(entries.error(), "db list orphaned history entries");

  Lease lease = TRY(repo_->readConn(ctx));
  Conn& conn = lease.conn();
  auto protection = listHistoryProtectedSources(ctx, conn);
  if (!protection) return Wrap(protection.error(), "db list orphaned history protected paths");
  if (protection->Uncertain) return OrphanedHistory{};
  const std::vector<orphanHistoryWorkflow> workflows = TRY(listOrphanHistoryWorkflows(ctx, conn));
  auto legacy = listLegacyUIStateSourceGroups(ctx, conn);
  if (!legacy) return Wrap(legacy.error(), "db list orphaned history legacy ui states");

  api::Logger& log = repo_->logger();
  for (const orphanHistoryWorkflow& w : workflows) {
    if (w.ambiguous) {
      log.Warnf("db: orphan history cleanup decision=defer reason=ambiguous_workflow_ownership");
      return OrphanedHistory{};
    }
    if (w.empty && TRY(orphanHistoryWorkflowHasEffectsOrFences(ctx, conn, w.scope))) {
      log.Warnf("db: orphan history cleanup decision=defer reason=source_less_workflow_authority");
      return OrphanedHistory{};
    }
  }

  std::vector<std::string> kept;
  for (const api::HistoryEntry& entry : *entries) addOrphanHistoryPath(kept, entry.SourcePath);
  for (const std::string& path : protection->Paths) addOrphanHistoryPath(kept, path);
  for (const orphanHistoryWorkflow& w : workflows) {
    if (!isProtected(*protection, w.scope)) continue;
    for (const std::string& path : w.paths) addOrphanHistoryPath(kept, path);
  }
  auto keepAll = [&](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) addOrphanHistoryPath(kept, path);
  };
  for (size_t before = SIZE_MAX; before != kept.size();) {
    before = kept.size();
    for (const std::string& path : *stored) {
      if (orphanHistoryPathRelated(path, kept)) addOrphanHistoryPath(kept, path);
    }
    for (const orphanHistoryWorkflow& w : workflows) {
      if (isProtected(*protection, w.scope) || std::any_of(w.paths.begin(), w.paths.end(), [&](const auto& p) {
            return orphanHistoryPathRelated(p, kept);
          })) {
        keepAll(w.paths);
      }
    }
    for (const std::vector<std::string>& group : *legacy) {
      if (std::any_of(group.begin(), group.end(), [&](const auto& p) { return orphanHistoryPathRelated(p, kept); })) {
        keepAll(group);
      }
    }
  }

  OrphanedHistory orphaned;
  for (const std::string& path : *stored) {
    if (!orphanHistoryPathRelated(path, kept)) orphaned.Paths.push_back(path);
  }
  for (const orphanHistoryWorkflow& w : workflows) {
    if (isProtected(*protection, w.scope)) continue;
    const bool released =
        w.empty || (!w.paths.empty() && std::find(kept.begin(), kept.end(), w.paths.front()) == kept.end());
    if (!released) continue;
    if (!storedDocumentConfirms(ctx, conn, w)) {
      log.Warnf("db: orphan history cleanup decision=defer reason=unreadable_workflow_state");
      return OrphanedHistory{};
    }
    if (w.empty) orphaned.Workflows.push_back(w.scope);
  }
  return orphaned;
}

}  // namespace strev::db
