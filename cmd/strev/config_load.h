// The configuration of an upload run and the configuration modes of the root command.
//
// Loading picks the database and the configuration through the start-up store and seeds an
// empty database from a `--config` file; activation binds the run to the database's
// configuration generation before the core is built. Export writes the stored configuration
// (or, on an empty database, the embedded default file byte for byte) to a YAML file readable
// by its owner only; import stores a configuration file and, when its workflow-relevant
// settings change, activates a new generation in the same transaction. Every function opens
// the database only for its own step and closes it on every way out.
#pragma once

#include <string>
#include <string_view>

#include "api/application.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "cli_io.h"
#include "config/config.h"

namespace strev::cli {

// ---- the upload run ----

struct cliLoadedConfig {
  std::string DBPath;
  // This call wrote the `--config` file's configuration into an empty database.
  bool Seeded = false;
  config::Config Config;
};

// `config_path` comes from ResolveYAMLPath. Without `config_given` the start-up store decides
// and stores; with it the file's configuration is used unchanged and stored only when its
// database holds no configuration yet (then reloaded from there with the environment
// overrides). The result is validated. Failures: "strev: ..." around the store's errors or the
// validation, "strev: open provided config database: ...", "strev: migrate provided config
// database: ...", "strev: load provided config database: ...", "strev: load seeded config
// database: ...".
Result<cliLoadedConfig> loadCLIConfigWithSeed(const Context& ctx, std::string_view config_path, bool config_given);

// The generation and fingerprint the run's core works under, after the start-up reconcile.
// A configuration whose workflow-relevant settings differ from the stored ones fails with
// "initialize CLI config activation: config activation: generation changed". Other failures:
// "open config activation database: ...", "migrate config activation database: ...", "load
// active config generation: ...", "active config activation state is invalid". A null logger
// discards.
Result<api::ConfigActivationAuthority> cliConfigActivation(const Context& ctx, std::string_view db_path,
                                                           api::Logger* logger, const config::Config& cfg);

// ---- import and export ----

// The database the configuration modes act on: the `db_path` of the `--config` file (after the
// environment overrides) when it is not blank, else the default database. Failures: "strev:
// config path is required when --config is provided", "load config for database path: ...",
// "default db path: ...".
Result<std::string> resolveExportDBPath(std::string_view config_path, bool config_given);

// Writes the stored configuration with the environment overrides as YAML (mode 0600, parents
// 0755), secrets sealed unless `plaintext`; an empty database gives the embedded default file.
Result<void> exportConfigToYAML(const Context& ctx, std::string_view config_path, bool config_given,
                                std::string_view export_path, bool plaintext);

// The embedded default configuration file, unchanged, at `export_path` (mode 0600).
Result<void> exportDefaultConfigToYAML(std::string_view export_path);

// Reads, validates, stores and activates the configuration file at `import_path`. Warnings go
// to the error stream (also when a later step fails), the result line to the output stream.
Result<void> importConfig(const Context& ctx, std::string_view import_path, std::string_view config_path,
                          bool config_given, const cliIO& io);

// Stores `cfg` in the database at `db_path`. When no configuration was stored, the effective
// fingerprint changes or none is recorded yet, the activation of the next generation (with the
// impact of the change on live workflows) runs inside the save's transaction; otherwise the
// configuration is stored under the current record. Refused without writing while an
// activation is pending (the pending-activation error carrying the record).
Result<api::ConfigActivation> activateImportedConfig(const Context& ctx, const config::Config* cfg,
                                                     std::string_view db_path);

}  // namespace strev::cli
