// The SQLite repository the core opens when no repository ports are injected, and what the
// core asks of an owner that may be that repository.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/capabilities.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::db {
class SQLiteRepository;
}

namespace strev::core {

struct coreRepository {
  std::shared_ptr<api::RepositoryOwner> owner;
  api::RepositoryCapabilities capabilities;
};

// Opens the database at `db_path` (not migrated yet); the error is the store's.
Result<coreRepository> openCoreRepository(Context& ctx, std::string_view db_path,
                                          std::shared_ptr<api::Logger> logger);
// Brings the schema of a repository opened by openCoreRepository up to date.
Result<void> migrateCoreRepository(Context& ctx, api::RepositoryOwner& owner);

// The SQLite repository when the owner is one, else null.
db::SQLiteRepository* coreSQLiteRepository(api::RepositoryOwner* owner);

}  // namespace strev::core
