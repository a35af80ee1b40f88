// Deleting stored releases: the guards and the purge inside one history-deletion transaction,
// then, once it has committed, the removal of files, working directories and private workflow
// resources. The start-up orphan cleanup runs the same steps over every orphaned path.
#include <fmt/format.h>

#include "api/active_input.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "core/history.h"
#include "pathing/filepath.h"
#include "pathing/layout.h"
#include "pathing/pathing.h"
#include "preparedrelease/module.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/history_store.h"
#include "services/db/paths.h"
#include "services/db/repository.h"
#include "services/db/workflow_store.h"

namespace strev::core {

namespace {

// A working directory resolved for a source; used where the parsed release name is not known.
Result<std::string> historyDeleteWorkingDir(std::string_view tmp_root, std::string_view source,
                                            const layout::ReleaseNameParts& release = {}) {
  auto dir = layout::ReleaseTempPathFor(tmp_root, source, release);
  if (!dir) return dir.error();
  return dir->Dir;
}

struct historyDeleteTargets {
  std::vector<std::string> artifacts;
  std::set<std::string> directories;
  std::vector<api::WorkflowScope> scopes;
};

Result<historyDeleteTargets> collectReleaseCleanupTargets(api::HistoryRepository& repo, Context& ctx,
                                                          const std::string& path, const std::string& tmp_root) {
  auto snapshot = repo.LoadHistoryCleanupSnapshot(ctx, path);
  if (!snapshot) return Wrap(snapshot.error(), "core: delete history release load cleanup snapshot");
  historyDeleteTargets targets;
  targets.artifacts = compactStrings(snapshot->ArtifactPaths);
  auto root = historyDeleteWorkingDir(tmp_root, path);
  if (!root) return Wrap(root.error(), "core: delete history release resolve release root");
  targets.directories.insert(*root);
  if (snapshot->Metadata) {
    const api::FileMetadata& m = *snapshot->Metadata;
    auto named = historyDeleteWorkingDir(tmp_root, path,
                                         layout::ReleaseNameParts(m.Title, m.Alt, m.Year, m.Source, m.Type, m.Group));
    if (!named) return Wrap(named.error(), "core: resolve stored release directory");
    targets.directories.insert(*named);
  }
  for (const std::string& artifact : targets.artifacts) {
    if (std::string dir = resolveContentTmpRoot(tmp_root, artifact); !dir.empty()) targets.directories.insert(dir);
  }
  targets.scopes = snapshot->WorkflowScopes;
  return targets;
}

// The working directories of the single files and sub-folders of a deleted folder.
void addDirectoryChildTempDirs(historyFilesystem& fs, const std::string& path, const std::string& tmp_root,
                               std::set<std::string>& directories) {
  auto info = fs.Stat(path);
  if (!info || !info->is_dir) return;
  auto entries = fs.ReadDir(path);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string child = pathing::filepath::Join({path, entry.name});
    if (auto dir = historyDeleteWorkingDir(tmp_root, child)) directories.insert(*dir);
  }
}

Result<void> ensureHistoryTempTargetsUnprotected(const std::string& tmp_root, const std::vector<std::string>& artifacts,
                                                 const std::set<std::string>& directories,
                                                 const std::vector<std::string>& protected_paths) {
  std::vector<std::string> protected_dirs;
  for (const std::string& path : compactStrings(protected_paths)) {
    auto dir = historyDeleteWorkingDir(tmp_root, path);
    if (!dir) return Wrap(dir.error(), "core: resolve protected release directory");
    protected_dirs.push_back(std::move(*dir));
  }
  std::vector<std::string> targets = artifacts;
  targets.insert(targets.end(), directories.begin(), directories.end());
  for (const std::string& target : targets) {
    for (const std::string& dir : protected_dirs) {
      if (historyPathsIntersect(target, dir)) return api::ErrActiveInputBusy;
    }
  }
  return Ok();
}

Result<void> ensureHistoryCleanupTargetsDoNotContainSources(const std::vector<std::string>& files,
                                                            const std::vector<std::string>& directories,
                                                            const std::vector<std::string>& sources) {
  std::vector<std::string> targets = files;
  targets.insert(targets.end(), directories.begin(), directories.end());
  for (const std::string& target : targets) {
    for (const std::string& source : sources) {
      if (pathing::SamePath(target, source) || pathing::IsWithinRoot(target, source)) return api::ErrActiveInputBusy;
    }
  }
  return Ok();
}

// The scopes trimmed and each (owner, workflow) pair once; a blank half is refused.
Result<std::vector<api::WorkflowScope>> historyDeleteDistinctScopes(const std::vector<api::WorkflowScope>& scopes) {
  std::vector<api::WorkflowScope> out;
  std::set<std::string> handled;
  for (const api::WorkflowScope& scope : scopes) {
    const std::string owner(TrimSpace(scope.OwnerID));
    const std::string workflow(TrimSpace(scope.WorkflowID.str()));
    if (owner.empty() || workflow.empty()) return Error::New("core: delete history release invalid workflow scope");
    if (!handled.insert(owner + '\0' + workflow).second) continue;
    out.push_back(api::WorkflowScope{owner, api::WorkflowID(workflow)});
  }
  return out;
}

}  // namespace

Result<void> historyModule::Delete(Context& ctx, std::string_view source_path) {
  if (ctx.Done()) return Wrap(*ctx.Cause(), "core: delete history release canceled");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  if (!repo) return Error::New("core: repository not initialized");
  return deleteStoredRelease(ctx, path);
}

std::pair<int64_t, std::optional<Error>> historyModule::DeleteAll(Context& ctx) {
  if (ctx.Done()) return {0, Wrap(*ctx.Cause(), "core: delete all history releases canceled")};
  if (!repo) return {0, Error::New("core: repository not initialized")};
  auto paths = repo->ListStoredReleasePaths(ctx);
  if (!paths) return {0, Wrap(paths.error(), "core: list stored release paths")};
  int64_t deleted = 0;
  // A path already removed with an enclosing folder is visited again; its rows are gone.
  for (const std::string& path : *paths) {
    if (auto done = deleteStoredRelease(ctx, path); !done) return {deleted, done.error()};
    ++deleted;
  }
  return {deleted, std::nullopt};
}

Result<void> historyModule::deleteStoredRelease(Context& ctx, const std::string& path) {
  historyCleanupPlan plan;
  auto committed = repo->WithHistoryDeletion(ctx, [&](Context& tx) -> Result<void> {
    plan = TRY(deleteStoredReleaseInTransaction(tx, path));
    return Ok();
  });
  if (!committed) return Wrap(committed.error(), "core: delete history release transaction");
  applyCleanupPlan(plan);
  logf(api::LogLevel::kInfo, fmt::format("core: delete history release completed path={}", path));
  return Ok();
}

Result<historyCleanupPlan> historyModule::deleteStoredReleaseInTransaction(Context& ctx, const std::string& path) {
  const std::vector<std::string> related = TRY(releaseCleanupPaths(ctx, path));
  return deleteStoredReleaseData(ctx, path, related);
}

Result<std::vector<std::string>> historyModule::releaseCleanupPaths(Context& ctx, const std::string& path) {
  std::vector<std::string> list{path};
  if (!repo) return list;
  auto stored = repo->ListStoredReleasePaths(ctx);
  if (!stored) return Wrap(stored.error(), "core: delete history release list stored paths");
  for (const std::string& other : *stored) {
    if (releasePathRelated(*fs, path, other)) list.push_back(other);
  }
  return compactStrings(list);
}

Result<historyCleanupPlan> historyModule::deleteStoredReleaseData(Context& ctx, const std::string& path,
                                                                  const std::vector<std::string>& related) {
  if (ctx.Done()) return Wrap(*ctx.Cause(), "core: delete stored release canceled");
  if (IsBlank(path)) return ErrInvalidInput;
  if (!repo) return Error::New("core: repository not initialized");

  historyCleanupPlan plan;
  auto tmp = db::Subdir(db_path, "tmp");
  if (!tmp) return Wrap(tmp.error(), "core: delete history release: resolve tmp dir");
  auto cache = db::Subdir(db_path, "cache");
  if (!cache) return Wrap(cache.error(), "core: delete history release: resolve cache dir");
  auto nfo = db::Subdir(db_path, "nfo");
  if (!nfo) return Wrap(nfo.error(), "core: delete history release: resolve nfo dir");
  plan.tmp_root = *tmp;
  plan.roots = {*tmp, *cache, *nfo};
  plan.related = related;

  TRY(ensureHistoryDeletionInactive(ctx, related));

  std::vector<api::WorkflowScope> scopes;
  for (const std::string& source : related) {
    historyDeleteTargets targets = TRY(collectReleaseCleanupTargets(*repo, ctx, source, plan.tmp_root));
    plan.artifacts.insert(plan.artifacts.end(), targets.artifacts.begin(), targets.artifacts.end());
    scopes.insert(scopes.end(), targets.scopes.begin(), targets.scopes.end());
    plan.directories.insert(targets.directories.begin(), targets.directories.end());
  }
  addDirectoryChildTempDirs(*fs, path, plan.tmp_root, plan.directories);

  std::vector<std::string> files;
  for (const std::string& artifact : plan.artifacts) {
    auto checked = ensureRemovableWithinRootsFS(*fs, plan.roots, artifact, false);
    if (!checked) return Wrapf(checked.error(), "core: delete history release validate file {}", Quote(artifact));
    if (checked->removable) files.push_back(checked->path);
  }
  std::vector<std::string> directories;
  for (const std::string& dir : plan.directories) {
    auto checked = inspectCleanupTargetFS(*fs, plan.tmp_root, dir, true);
    if (!checked) return Wrapf(checked.error(), "core: delete history release validate tmp dir {}", Quote(dir));
    if (checked->removable) directories.push_back(checked->path);
  }

  auto stored = repo->ListStoredReleasePaths(ctx);
  if (!stored) return Wrap(stored.error(), "core: delete history release list stored source paths");
  auto protected_paths = repo->ListHistoryProtectedSourcePaths(ctx);
  if (!protected_paths) return Wrap(protected_paths.error(), "core: delete history release protected source paths");
  TRY(ensureHistoryTempTargetsUnprotected(plan.tmp_root, plan.artifacts, plan.directories, *protected_paths));

  std::vector<std::string> sources{path};
  sources.insert(sources.end(), related.begin(), related.end());
  sources.insert(sources.end(), stored->begin(), stored->end());
  sources.insert(sources.end(), protected_paths->begin(), protected_paths->end());
  TRY(ensureHistoryCleanupTargetsDoNotContainSources(files, directories, compactStrings(sources)));
  // Refused before the purge, so a scope that cannot name a workflow changes nothing.
  if (private_vault) plan.scopes = TRY(historyDeleteDistinctScopes(scopes));

  for (const std::string& source : related) {
    if (auto purged = repo->PurgeContentData(ctx, source); !purged) {
      return Wrap(purged.error(), "core: delete history release");
    }
  }
  auto retained = repo->ListStoredHistoryArtifactPaths(ctx);
  if (!retained) return Wrap(retained.error(), "core: delete history release retained artifacts");
  plan.retained = std::move(*retained);
  return plan;
}

Result<void> historyModule::ensureHistoryDeletionInactive(Context& ctx, const std::vector<std::string>& related) {
  if (!active_inputs) return Ok();
  auto record = active_inputs->LoadActiveInput(ctx);
  if (!record) return Wrap(record.error(), "core: delete history release active input");
  if (record->State == api::ActiveInputEmpty) return Ok();
  std::vector<std::string> candidates;
  if (!IsBlank(record->InputID)) {
    auto input = active_inputs->LoadInputRecordByID(ctx, record->InputID);
    // An input that cannot be told is treated as the one being deleted.
    if (!input) return api::ErrActiveInputBusy;
    candidates.push_back(input->CanonicalPath);
  }
  candidates.push_back(record->RequestedPath);
  for (const std::string& candidate : candidates) {
    if (IsBlank(candidate)) continue;
    for (const std::string& path : related) {
      if (releasePathRelated(*fs, path, candidate) || releasePathRelated(*fs, candidate, path)) {
        return api::ErrActiveInputBusy;
      }
    }
  }
  return Ok();
}

void historyModule::deletePrivateWorkflowScopes(const std::vector<api::WorkflowScope>& scopes) {
  if (!private_vault) return;
  for (const api::WorkflowScope& scope : scopes) {
    if (auto deleted = private_vault->DeleteWorkflow(scope.OwnerID, scope.WorkflowID); !deleted) {
      logf(api::LogLevel::kWarn,
           fmt::format("core: delete history release private workflow scope: {}", deleted.error().message()));
    }
  }
}

void historyModule::applyCleanupPlan(const historyCleanupPlan& plan) {
  if (prepared_facts) {
    for (const std::string& path : plan.related) prepared_facts->Invalidate(path);
  }
  deletePrivateWorkflowScopes(plan.scopes);
  for (const std::string& artifact : plan.artifacts) {
    bool kept = false;
    for (const std::string& retained : plan.retained) {
      if (pathing::SamePath(artifact, retained)) {
        kept = true;
        break;
      }
    }
    if (kept) continue;
    auto removed = removeIfWithinRootsFS(*fs, plan.roots, artifact, false);
    if (!removed) {
      logf(api::LogLevel::kWarn, fmt::format("core: delete history release remove file {}: {}", Quote(artifact),
                                             removed.error().message()));
    } else if (*removed) {
      logf(api::LogLevel::kDebug, fmt::format("core: delete history release removed file {}", artifact));
    }
  }
  for (const std::string& dir : plan.directories) {
    auto removed = removeHistoryTempDirFS(*fs, plan.tmp_root, dir, plan.retained);
    if (!removed) {
      logf(api::LogLevel::kWarn, fmt::format("core: delete history release remove tmp dir {}: {}", Quote(dir),
                                             removed.error().message()));
    } else if (*removed) {
      logf(api::LogLevel::kDebug, fmt::format("core: delete history release removed tmp dir {}", dir));
    }
  }
}

Result<void> historyModule::cleanupOrphanedHistory(Context& ctx, db::SQLiteRepository& repository) {
  db::HistoryStore history(&repository);
  db::WorkflowStore workflows(&repository);
  int64_t sources = 0;
  int64_t empty_workflows = 0;
  std::vector<historyCleanupPlan> plans;
  std::vector<api::WorkflowScope> empty_scopes;
  auto committed = history.WithHistoryDeletion(ctx, [&](Context& tx) -> Result<void> {
    sources = 0;
    plans.clear();
    empty_scopes.clear();
    auto orphaned = history.ListOrphanedHistoryPaths(tx);
    if (!orphaned) return Wrap(orphaned.error(), "core: list orphaned history");
    empty_workflows = static_cast<int64_t>(orphaned->Workflows.size());
    if (!orphaned->Paths.empty() || !orphaned->Workflows.empty()) {
      logf(api::LogLevel::kInfo, fmt::format("history: orphan cleanup started sources={} empty_workflows={}",
                                             orphaned->Paths.size(), orphaned->Workflows.size()));
    }
    for (const std::string& path : orphaned->Paths) {
      auto plan = deleteStoredReleaseInTransaction(tx, path);
      if (!plan) {
        if (plan.error().Is(api::ErrActiveInputBusy)) {
          logf(api::LogLevel::kDebug, "history: orphan cleanup decision=defer reason=active_input");
          continue;
        }
        return plan.error();
      }
      plans.push_back(std::move(*plan));
      ++sources;
    }
    if (private_vault) empty_scopes = TRY(historyDeleteDistinctScopes(orphaned->Workflows));
    for (const api::WorkflowScope& scope : orphaned->Workflows) {
      if (auto deleted = workflows.DeleteReleaseWorkflowState(tx, scope.OwnerID, scope.WorkflowID); !deleted) {
        return Wrap(deleted.error(), "core: delete orphaned workflow");
      }
    }
    return Ok();
  });
  if (!committed) return Wrap(committed.error(), "core: orphaned history cleanup transaction");
  for (const historyCleanupPlan& plan : plans) applyCleanupPlan(plan);
  deletePrivateWorkflowScopes(empty_scopes);
  if (sources + empty_workflows > 0) {
    logf(api::LogLevel::kInfo,
         fmt::format("history: orphan cleanup completed sources={} empty_workflows={}", sources, empty_workflows));
  }
  return Ok();
}

}  // namespace strev::core
