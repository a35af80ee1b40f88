// The start-up configuration store: which database holds the configuration and which
// configuration a run uses.
//
// A front end calls BootstrapWithValidator once at start-up. An empty database is seeded from
// "config.yaml" beside the default database (or the embedded defaults); a stored
// configuration is loaded over the embedded defaults and its repairs are written back; a file
// named with `--config` selects the database through its "db_path" and, when the store is
// asked to persist, is merged over the stored configuration and saved. Environment overrides
// are applied to what is returned and never stored.
//
// The store keeps no state: every operation opens the database it needs (with a discarding
// logger), does its work and closes it again. Concurrent processes are serialised by SQLite.
// On failure no configuration and no path are returned.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "services/db/repository.h"

namespace strev::configstore {

// "config.yaml" in the directory of the default database ("default db path: ...").
Result<std::string> DefaultYAMLPath();

// Without `provided`: DefaultYAMLPath, whatever `path` is. With it: `path` as given, or
// "config path is required when --config is provided" when it is blank.
Result<std::string> ResolveYAMLPath(std::string_view path, bool provided);

// A blank path or a path that does not exist gives the embedded defaults ("load embedded
// config: ..."); an existing file is imported ("load config from yaml: ...", warnings
// dropped); another failure to inspect the path is "check config: ...".
Result<config::Config> LoadFromPathOrEmbedded(std::string_view path);

// The stored configuration of the database at `db_path` (created and migrated when missing)
// over the embedded defaults, with its repairs and missing tracker defaults written back and
// the environment overrides applied. A database without a stored configuration fails with
// ErrNotFound inside "config store: ...". The result is not validated.
Result<config::Config> LoadFromDBPath(const Context& ctx, std::string_view db_path);
// The same with the environment overrides optional.
Result<config::Config> loadFromDBPath(const Context& ctx, std::string_view db_path, bool apply_env);

// Runs inside a save's transaction after the cookie key was brought in line; receives the
// key (empty without authentication material).
using PreSaveHook = std::function<Result<void>(const Context& ctx, db::Conn& tx, std::string_view cookie_key)>;

// Saves every section of `config`, secrets sealed, replacing the stored sections, in one
// transaction that also synchronises the tracker-cookie key and runs `hook`: a failure
// anywhere leaves the database as it was. Failures: "config save: nil repository", "config
// save to database: encrypt secrets: ...", "config save to database: ..." (around "cookie
// encryption sync before config save: sync cookie encryption with auth: ..." or "config
// pre-save: ...").
Result<void> SaveToRepositoryWithPreSave(const Context& ctx, const config::Config& config,
                                         db::SQLiteRepository* repository, std::string_view db_path,
                                         const PreSaveHook& hook);
Result<void> SaveToRepository(const Context& ctx, const config::Config& config, db::SQLiteRepository* repository,
                              std::string_view db_path);
// Opens and migrates the database at `db_path` and saves there ("config store: ...").
Result<void> SaveToDBPath(const Context& ctx, const config::Config& config, std::string_view db_path);

// The configuration of a run and the database it belongs to.
struct Startup {
  config::Config Config;
  std::string DBPath;
};

// Checks a configuration before it is stored; the command line passes Config::Validate.
using Validator = std::function<Result<void>(const config::Config&)>;

// The start-up decision.
//
// Without `provided` the default database decides while it holds a configuration (a
// different stored "db_path" is rewritten to the default path and saved); otherwise the seed
// ("config.yaml" beside the default database, or the embedded defaults) names the database,
// and with `persist` it is stored there.
//
// With `provided` the file at `config_path` is imported and its "db_path" (after the
// environment overrides) names the database. With `persist` it is stored: with a validator it
// is validated and replaces the stored configuration; without one it is merged key by key
// over the stored configuration (".yaml", ".yml", ".json"; other formats replace it),
// validated, and saved. A file that leaves the configuration invalid is an error
// ("config store: validate provided config: ...") and nothing is saved.
Result<Startup> BootstrapWithValidator(const Context& ctx, std::string_view config_path, bool provided, bool persist,
                                       const Validator& validator);
Result<Startup> Bootstrap(const Context& ctx, std::string_view config_path, bool provided, bool persist);

// The database a recovery works on, never seeding or saving anything: the provided file's
// database, or the default database when it holds a configuration, else the seed's. It must
// exist as a regular file ("inspect existing recovery database: ...", "existing recovery
// database must be a regular file").
Result<std::string> ResolveExistingDBPath(const Context& ctx, std::string_view config_path, bool provided);

}  // namespace strev::configstore
