// The core's history module: the read side of the release history (the list, one release's
// overview) and the guarded deletion of stored releases with the start-up orphan cleanup.
//
// A deletion proves, before it changes anything, that the source is not the active input, that
// no file or directory it would remove belongs to a protected or still-stored source, and that
// every target lies strictly inside one of the data directories beside the database ("tmp",
// "cache", "nfo"). The database part runs in one history-deletion transaction; the files,
// working directories and private workflow resources go only after that transaction has
// committed, so a deletion that fails or rolls back leaves every file in place. Those removals
// are best effort: a failure is logged and does not undo the committed deletion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/active_input.h"
#include "api/history.h"
#include "api/logger.h"
#include "api/references.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::db {
class SQLiteRepository;
}
namespace strev::preparedrelease {
class Module;
}
namespace strev::releaseworkflow {
class PrivateArtifactVault;
}

namespace strev::core {

// Every file-system access of the history module. Errors of a missing path match
// pathing::ErrNotExist.
class historyFilesystem {
 public:
  struct FileInfo {
    bool is_dir = false;
  };
  struct DirEntry {
    std::string name;
  };
  virtual ~historyFilesystem() = default;
  // Follows links.
  virtual Result<FileInfo> Stat(std::string_view path) = 0;
  virtual Result<std::vector<DirEntry>> ReadDir(std::string_view path) = 0;
  // One file or empty directory.
  virtual Result<void> Remove(std::string_view path) = 0;
  // A whole tree, never following links inside it; a missing path is no error.
  virtual Result<void> RemoveAll(std::string_view path) = 0;
};

// The operating system's file system.
std::shared_ptr<historyFilesystem> osHistoryFilesystem();

// What one deletion removes once its transaction has committed.
struct historyCleanupPlan {
  std::vector<std::string> roots;          // tmp, cache, nfo
  std::string tmp_root;
  std::vector<std::string> related;        // the deleted source paths
  std::vector<std::string> artifacts;      // stored image paths, in collection order
  std::set<std::string> directories;       // working directories under tmp
  std::vector<api::WorkflowScope> scopes;  // trimmed, each pair once
  std::vector<std::string> retained;       // image paths other sources still store
};

class historyModule {
 public:
  // Every stored release, newest metadata first, with the status replaced by its label.
  Result<std::vector<api::HistoryEntry>> List(Context& ctx);
  // One stored release in detail; a source with nothing stored fails with the repository's
  // not-found error inside.
  Result<api::HistoryOverview> Overview(Context& ctx, std::string_view source_path);
  // Deletes the stored release at the path and every stored source inside it.
  Result<void> Delete(Context& ctx, std::string_view source_path);
  // Deletes every stored release, one transaction per path; stops at the first failure and
  // returns the number deleted before it beside the error.
  std::pair<int64_t, std::optional<Error>> DeleteAll(Context& ctx);
  // Removes the stored data that nothing refers to any more, and the empty workflows. A
  // source the active input or live work protects is skipped.
  Result<void> cleanupOrphanedHistory(Context& ctx, db::SQLiteRepository& repository);

  std::shared_ptr<api::HistoryRepository> repo;
  std::string db_path;
  std::shared_ptr<historyFilesystem> fs;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<preparedrelease::Module> prepared_facts;
  std::shared_ptr<api::ActiveInputRepository> active_inputs;
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> private_vault;

 private:
  Result<void> deleteStoredRelease(Context& ctx, const std::string& path);
  // The database part of one deletion: the guards, the purge and the plan of what to remove.
  Result<historyCleanupPlan> deleteStoredReleaseInTransaction(Context& ctx, const std::string& path);
  Result<std::vector<std::string>> releaseCleanupPaths(Context& ctx, const std::string& path);
  Result<historyCleanupPlan> deleteStoredReleaseData(Context& ctx, const std::string& path,
                                                     const std::vector<std::string>& related);
  Result<void> ensureHistoryDeletionInactive(Context& ctx, const std::vector<std::string>& related);
  // Removes what a committed deletion planned; failures are logged.
  void applyCleanupPlan(const historyCleanupPlan& plan);
  // Deletes the vault resources of each scope; failures are logged.
  void deletePrivateWorkflowScopes(const std::vector<api::WorkflowScope>& scopes);
  void logf(api::LogLevel level, std::string message) const;
};

std::shared_ptr<historyModule> newHistoryModule(std::shared_ptr<api::HistoryRepository> repo, std::string db_path,
                                                std::shared_ptr<historyFilesystem> fs,
                                                std::shared_ptr<api::Logger> logger);

// ---- path rules of the deletion (history_paths.cpp) ----

// True when `other` belongs to `base`: the same location, or inside `base` where `base` is a
// directory or does not exist.
bool releasePathRelated(historyFilesystem& fs, std::string_view base, std::string_view other);
// The same location, or one inside the other.
bool historyPathsIntersect(std::string_view a, std::string_view b);
// Trimmed, without blanks and repeats, in first-seen order.
std::vector<std::string> compactStrings(const std::vector<std::string>& list);
// The first-level directory under the tmp root that holds the artifact; empty when none.
std::string resolveContentTmpRoot(std::string_view tmp_root, std::string_view artifact);

struct cleanupTarget {
  std::string path;  // absolute
  bool removable = false;
};
Result<cleanupTarget> inspectCleanupTargetFS(historyFilesystem& fs, std::string_view root, std::string_view target,
                                             bool directories_allowed);
Result<bool> removeIfWithinRootFS(historyFilesystem& fs, std::string_view root, std::string_view target,
                                  bool directories_allowed);
Result<bool> removeIfWithinRootsFS(historyFilesystem& fs, const std::vector<std::string>& roots,
                                   std::string_view target, bool directories_allowed);
Result<cleanupTarget> ensureRemovableWithinRootsFS(historyFilesystem& fs, const std::vector<std::string>& roots,
                                                   std::string_view target, bool directories_allowed);
// Removes the working directory unless it is or holds a retained artifact.
Result<bool> removeHistoryTempDirFS(historyFilesystem& fs, std::string_view tmp_root, std::string_view directory,
                                    const std::vector<std::string>& retained);

}  // namespace strev::core
