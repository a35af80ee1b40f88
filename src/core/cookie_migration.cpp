#include "core/cookie_migration.h"

#include "services/db/paths.h"

namespace strev::core {

cookieMigrationOps unavailableCookieMigrationOps() {
  cookieMigrationOps ops;
  ops.syncEncryption = [](Context&, db::SQLiteRepository&, std::string_view) -> Result<void> {
    return ErrCookieEncryptionAuthHelperUnavailable;
  };
  ops.ensureMigration = [](Context&, db::SQLiteRepository&, std::string_view, std::string_view,
                           api::Logger&) -> Result<void> { return ErrCookieEncryptionAuthHelperUnavailable; };
  return ops;
}

Result<void> migrateLegacyCookies(Context& ctx, db::SQLiteRepository* db, std::string_view db_path,
                                  api::Logger& logger, const cookieMigrationOps& ops) {
  if (db == nullptr) return Errorf("database connection is required for cookie migration");
  if (auto synced = ops.syncEncryption(ctx, *db, db_path); !synced) {
    if (!synced.error().Is(ErrCookieEncryptionAuthHelperUnavailable)) {
      return Wrap(synced.error(), "cookies encryption sync");
    }
    logger.Debugf("core: cookie encryption sync skipped: web auth helper unavailable");
  }
  auto dir = db::FileInSubdir(db_path, "cookies", "");
  if (!dir) {
    logger.Debugf("core: failed to resolve cookies directory: {}", dir.error().message());
    return {};
  }
  if (auto migrated = ops.ensureMigration(ctx, *db, db_path, *dir, logger); !migrated) {
    if (!migrated.error().Is(ErrCookieEncryptionAuthHelperUnavailable)) {
      return Wrap(migrated.error(), "cookies migration");
    }
    logger.Debugf("core: cookie migration skipped: web auth helper unavailable");
  }
  return {};
}

}  // namespace strev::core
