// One object that serves every repository port over one opened SQLite repository: the
// ports of the capability bundle (api/capabilities.h), the remaining workflow ports of
// WorkflowStore (operations, durability, active input, submission fences, effect reads) and
// the owner that closes the database.
//
// Each port interface is reached through exactly one base, so a dynamic cast from the object
// to any port finds it (api::RepositoryCapabilitiesFrom relies on that). The object owns the
// repository and keeps the logger alive for as long as the repository may log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/capabilities.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/evidence_store.h"
#include "services/db/history_store.h"
#include "services/db/media_reuse_store.h"
#include "services/db/media_store.h"
#include "services/db/prepared_release_store.h"
#include "services/db/release_state.h"
#include "services/db/repository.h"
#include "services/db/upload_history_store.h"
#include "services/db/workflow_store.h"

namespace strev::db {

class SQLitePorts : public ReleaseStateStore,
                    public PreparedReleaseStore,
                    public MetadataEvidenceStore,
                    public HistoryStore,
                    public UploadHistoryStore,
                    public MediaStore,
                    public MediaReuseStore,
                    public WorkflowStore,
                    public api::RepositoryOwner {
 public:
  // Takes the repository (not null) and the logger it was opened with (may be empty).
  SQLitePorts(std::unique_ptr<SQLiteRepository> repository, std::shared_ptr<api::Logger> logger);
  ~SQLitePorts() override;
  SQLitePorts(const SQLitePorts&) = delete;
  SQLitePorts& operator=(const SQLitePorts&) = delete;

  SQLiteRepository& sqlite() { return *sqlite_; }
  const SQLiteRepository& sqlite() const { return *sqlite_; }
  // The database file path; empty for ":memory:" and "file:" data sources.
  const std::string& DBPath() const { return sqlite_->DBPath(); }
  Result<void> MigrateContext(const Context& ctx) { return sqlite_->MigrateContext(ctx); }

  // Closes the database the first time and answers that close's result; later calls succeed
  // without doing anything. Every port fails with "db: repository not initialized" afterwards.
  Result<void> Close() override;

 private:
  // Declared before the repository so that it outlives the repository's last log line.
  std::shared_ptr<api::Logger> logger_;
  std::unique_ptr<SQLiteRepository> sqlite_;
  std::mutex close_mu_;
  bool closed_ = false;
};

// Opens the database at `path` through OpenWithLoggerContext (its failures unchanged) and
// gives the ports over it, not yet migrated.
Result<std::shared_ptr<SQLitePorts>> OpenPortsWithLoggerContext(const Context& ctx, std::string_view path,
                                                                std::shared_ptr<api::Logger> logger);

}  // namespace strev::db
