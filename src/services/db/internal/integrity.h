// Checks that keep a damaged or foreign file from being taken for the store.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db::internal {

// An existing file at `path` must begin with the SQLite header: a file that does not (an
// empty or truncated file, a file of another kind) would otherwise be opened as a new empty
// database, and everything it held would be lost when the schema is written over it. A
// missing file passes (it is created as a new database). Failure:
// "db open: <path> is not an SQLite database (<n> bytes, no SQLite header); it was left as it is".
Result<void> checkExistingDatabaseFile(const std::string& path);

// "PRAGMA quick_check" over the database of `conn`. Failure: "db integrity check: database
// <name> is damaged: <the first problems SQLite reports>", or "db integrity check: ..."
// around a failure to run the check.
Result<void> quickCheck(const Context& ctx, Conn& conn, std::string_view name);

}  // namespace strev::db::internal
