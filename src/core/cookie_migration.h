// Moving tracker cookies from the legacy "cookies" directory beside the database into the
// database, after bringing the cookie encryption in line with the web login. Both operations are
// injected; while the web login's helper is missing they answer
// ErrCookieEncryptionAuthHelperUnavailable and the migration is skipped, not failed.
#pragma once

#include <functional>
#include <string_view>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"

namespace strev::db {
class SQLiteRepository;
}

namespace strev::core {

inline const Error ErrCookieEncryptionAuthHelperUnavailable =
    Error::Sentinel("cookie encryption auth helper unavailable");

struct cookieMigrationOps {
  // Aligns the stored cookie encryption with the web login of the database's directory.
  std::function<Result<void>(Context& ctx, db::SQLiteRepository& db, std::string_view db_path)> syncEncryption;
  // Imports the files of `cookies_dir` once.
  std::function<Result<void>(Context& ctx, db::SQLiteRepository& db, std::string_view db_path,
                             std::string_view cookies_dir, api::Logger& logger)>
      ensureMigration;
};

// The operations of this build: both answer ErrCookieEncryptionAuthHelperUnavailable.
cookieMigrationOps unavailableCookieMigrationOps();

// Errors: "database connection is required for cookie migration" without `db`, "cookies
// encryption sync: ...", "cookies migration: ...". A "cookies" directory that cannot be
// resolved ends the migration without error.
Result<void> migrateLegacyCookies(Context& ctx, db::SQLiteRepository* db, std::string_view db_path,
                                  api::Logger& logger, const cookieMigrationOps& ops);

}  // namespace strev::core
