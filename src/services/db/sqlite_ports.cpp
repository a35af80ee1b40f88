// The ports object over one opened repository.
#include "services/db/sqlite_ports.h"

namespace strev::db {

SQLitePorts::SQLitePorts(std::unique_ptr<SQLiteRepository> repository, std::shared_ptr<api::Logger> logger)
    : ReleaseStateStore(repository.get()),
      PreparedReleaseStore(repository.get()),
      MetadataEvidenceStore(repository.get()),
      HistoryStore(repository.get()),
      UploadHistoryStore(repository.get()),
      MediaStore(repository.get()),
      MediaReuseStore(repository.get()),
      WorkflowStore(repository.get()),
      logger_(std::move(logger)),
      sqlite_(std::move(repository)) {}

SQLitePorts::~SQLitePorts() = default;

Result<void> SQLitePorts::Close() {
  std::lock_guard lock(close_mu_);
  if (closed_) return Ok();
  closed_ = true;
  return sqlite_->Close();
}

Result<std::shared_ptr<SQLitePorts>> OpenPortsWithLoggerContext(const Context& ctx, std::string_view path,
                                                                std::shared_ptr<api::Logger> logger) {
  std::unique_ptr<SQLiteRepository> repository = TRY(OpenWithLoggerContext(ctx, path, logger.get()));
  return std::make_shared<SQLitePorts>(std::move(repository), std::move(logger));
}

}  // namespace strev::db
