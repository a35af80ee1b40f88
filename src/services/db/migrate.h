// Schema migrations: a registry of named steps, each with the steps it depends on, and one
// runner that applies the pending ones.
//
// The runner works inside one IMMEDIATE transaction on the database's connection: it
// records every applied step in "schema_migrations", adopts databases of the older numbered
// scheme ("user_version" 1 to 8), leaves "user_version" at 8 and commits; any failure rolls
// everything back, so a database is either migrated completely or left as it was. Steps are
// written to pass over databases that already hold their change.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

// What a step runs its statements on: the runner's connection inside its transaction.
using migrationExecutor = Conn;
using migrationFunc = std::function<Result<void>(const Context&, migrationExecutor&)>;

struct migrationStep {
  std::string id;                      // "2026_04_baseline_schema"
  std::vector<std::string> dependsOn;  // ids that must be applied first
  migrationFunc apply;
};

// The "user_version" every successful run leaves behind.
inline constexpr int kLegacyCompatibilityVersion = 8;

// The built-in registry: 48 steps in their fixed order.
const std::vector<migrationStep>& builtinMigrationRegistry();

// Legacy version N implies the first N ids of this list.
const std::vector<std::string>& legacyMigrationIDs();

// A copy of the registry after checking it: not empty, ids non-blank and unique, every step
// with an operation, every dependency registered, no dependency cycle.
Result<std::vector<migrationStep>> validatedMigrationRegistry(const std::vector<migrationStep>& registry);

// Runs the whole migration over `db` (see the file comment). Failures name the step:
// "db migrate <id>: <cause>".
Result<void> migrateContextWithRegistry(const Context& ctx, Database* db, const std::vector<migrationStep>& registry);

// Schema inspection for the steps.
Result<bool> tableExists(const Context& ctx, migrationExecutor& exec, std::string_view table);
// The table's column names in lower case; empty for a missing table. `table` comes from
// the schema code, never from outside input.
Result<std::set<std::string>> tableColumns(const Context& ctx, migrationExecutor& exec, std::string_view table);
Result<bool> tableColumnExists(const Context& ctx, migrationExecutor& exec, std::string_view table,
                               std::string_view column);

}  // namespace strev::db
