// History of the store: the source paths for which the database holds release content, read
// as a list and in detail, and deleted: one path at a time (PurgeContentData), or as orphans
// that nothing shown or live refers to any more (ListOrphanedHistoryPaths).
//
// A whole deletion runs in one transaction (WithHistoryDeletion) that first takes SQLite's
// write lock; every repository call made with the context it hands out joins that
// transaction, so a deletion that fails or whose process dies leaves the database as it was.
//
// What deletion keeps: the paths of the active input and of its workflow, and the sources of
// every workflow with a queued or running operation, an unexpired work lease, or an external
// effect or submission fence whose outcome is "started" or "unknown". Submission fences are
// never deleted. Whenever ownership of a workflow is not certain (its ownership row missing,
// stale or ambiguous, or its stored document unreadable), nothing is treated as orphaned.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/history.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/media_store.h"
#include "services/db/release_state.h"
#include "services/db/repository.h"
#include "services/db/upload_history_store.h"

namespace strev::db {

// What the orphan listing found: stored source paths to purge, and workflows that own no
// source and carry no authority.
struct OrphanedHistory {
  std::vector<std::string> Paths;
  std::vector<api::WorkflowScope> Workflows;
  friend bool operator==(const OrphanedHistory&, const OrphanedHistory&) = default;
};

class HistoryStore : public api::HistoryRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit HistoryStore(SQLiteRepository* repository)
      : repo_(repository), release_(repository), uploads_(repository), media_(repository) {}

  // ---- listings (services/db/history_records.cpp) ----

  // One entry per file_metadata row that holds any release fact, newest update first (text
  // order), then by path. Failure: "db list history entries: ...".
  Result<std::vector<api::HistoryEntry>> ListHistoryEntries(Context& ctx) override;
  // Everything stored for one path (untrimmed): metadata, corrections, the current prepared
  // release with the media of its binding, overrides, selections, tracker data and uploads. A
  // path with no metadata, no prepared release and no stored corrections is "db history
  // record: not found"; each part's failure names the part ("db history record metadata: ...").
  Result<api::HistoryRecord> LoadHistoryRecord(Context& ctx, std::string_view source_path) override;
  // The paths deletion must keep, sorted; ErrActiveInputBusy when they cannot be told.
  Result<std::vector<std::string>> ListHistoryProtectedSourcePaths(Context& ctx) override;
  // Every distinct non-blank image path of the six image tables, trimmed, in no set order.
  Result<std::vector<std::string>> ListStoredHistoryArtifactPaths(Context& ctx) override;
  // What deleting the trimmed path removes: its metadata (absent when unreadable), its image
  // paths and the workflows whose sources name it. Refused like PurgeContentData.
  Result<api::HistoryCleanupSnapshot> LoadHistoryCleanupSnapshot(Context& ctx, std::string_view source_path) override;

  // ---- stored paths and the content purge (services/db/stored_paths.cpp) ----

  // Every distinct non-blank source path of the content tables, the workflow sources and the
  // older "ui_states" rows, in byte order.
  Result<std::vector<std::string>> ListStoredReleasePaths(Context& ctx) override;
  // Deletes every row stored for the trimmed path in one transaction ("purge content"), with
  // the workflows whose sources name it; refused, deleting nothing, while the active input or
  // a live workflow holds the path (ErrActiveInputBusy) or an effect or fence of one of its
  // workflows is open (ErrExternalEffectOutcomeUnknown), and while any workflow's ownership is
  // uncertain (ErrWorkflowOwnershipUncertain).
  Result<void> PurgeContentData(Context& ctx, std::string_view source_path) override;

  // SQLiteRepository::WithHistoryDeletion for the port.
  Result<void> WithHistoryDeletion(Context& ctx, const std::function<Result<void>(Context&)>& fn) override;

  // ---- orphans (services/db/orphans.cpp) ----

  // The stored paths that nothing shown or live relates to (not the same as, inside, or
  // containing a kept path), in the order of ListStoredReleasePaths, and the scopes of
  // unprotected workflows marked empty. Nothing at all, without a failure, while protection is
  // uncertain or any workflow is ambiguous, unreadable, or empty but with effects or fences
  // (the last three logged as a deferral).
  Result<OrphanedHistory> ListOrphanedHistoryPaths(Context& ctx);

 private:
  Result<void> checkReady() const;

  SQLiteRepository* repo_;
  ReleaseStateStore release_;
  UploadHistoryStore uploads_;
  MediaStore media_;
};

// ---- routines on a caller's connection, shared by the history operations ----

// The paths, workflows and certainty of what deletion must keep (see the file comment).
struct HistoryProtection {
  std::vector<std::string> Paths;  // trimmed, distinct, sorted
  std::vector<api::WorkflowScope> Workflows;
  bool Uncertain = false;
};
Result<HistoryProtection> listHistoryProtectedSources(const Context& ctx, Conn& conn);

// The (owner, workflow) pairs whose recorded sources name the same location as `path`, in
// owner, workflow, source order; ErrWorkflowOwnershipUncertain first when any ownership is.
Result<std::vector<api::WorkflowScope>> matchingStoredReleaseWorkflowStates(const Context& ctx, Conn& conn,
                                                                            std::string_view path);
// ErrActiveInputBusy (or ErrExternalEffectOutcomeUnknown while its workflow has an open
// effect) when the active input's requested path or input record is at `path`.
Result<void> rejectActiveHistoryPurge(const Context& ctx, Conn& conn, std::string_view path);
// ErrExternalEffectOutcomeUnknown when one of the workflows has an open effect or fence;
// ErrActiveInputBusy when one has live work or is the active input's.
Result<void> rejectHistoryPurgeWorkflowActivity(const Context& ctx, Conn& conn,
                                                const std::vector<api::WorkflowScope>& workflows);

// The groups of source paths that rows of an older "ui_states" table name together; none
// when the table does not exist.
Result<std::vector<std::vector<std::string>>> listLegacyUIStateSourceGroups(const Context& ctx, Conn& conn);

// True when the trimmed `path` is an entry of `paths`, or names the same location as one, lies
// inside one or contains one (pathing::SamePath and IsWithinRoot, both ways).
bool orphanHistoryPathRelated(std::string_view path, const std::vector<std::string>& paths);

}  // namespace strev::db
