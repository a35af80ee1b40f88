// Configuration import and export of the root command.
#include <ostream>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/defaults.h"
#include "config/effective.h"
#include "config/export.h"
#include "config/files.h"
#include "config/importer/importer.h"
#include "config/store.h"
#include "config_load.h"
#include "errors.h"
#include "prompts.h"
#include "configstore/configstore.h"
#include "configstore/ports.h"
#include "logging/logger.h"
#include "redaction/redaction.h"
#include "releaseworkflow/config_impact.h"
#include "services/db/config_activation.h"
#include "services/db/paths.h"
#include "services/db/repository.h"
#include "webserver/config_impact.h"

namespace strev::cli {

namespace {

// Closes the repository on every way out; a close failure cannot change the result.
struct configTransferCloser {
  std::unique_ptr<db::SQLiteRepository>& repo;
  ~configTransferCloser() {
    if (repo) (void)repo->Close();
  }
};

Result<std::unique_ptr<db::SQLiteRepository>> configTransferOpen(const Context& ctx, std::string_view db_path) {
  auto opened = db::OpenContext(ctx, db_path);
  if (!opened) return Wrap(opened.error(), "open config database");
  std::unique_ptr<db::SQLiteRepository> repo = std::move(*opened);
  if (auto migrated = repo->MigrateContext(ctx); !migrated) {
    (void)repo->Close();
    return Wrap(migrated.error(), "migrate config database");
  }
  return repo;
}

Result<api::ReleaseWorkflowStateRecord> configTransferImpact(const api::ReleaseWorkflowStateRecord& state,
                                                             const api::ConfigImpactDetail& impact) {
  return releaseworkflow::ApplyConfigImpact(impact, state);
}

}  // namespace

Result<std::string> resolveExportDBPath(std::string_view config_path, bool config_given) {
  if (config_given) {
    auto path = configstore::ResolveYAMLPath(config_path, true);
    if (!path) return Wrap(path.error(), "strev");
    auto cfg = config::ImportFromYAML(*path);
    if (!cfg) return Wrap(cfg.error(), "load config for database path");
    config::ApplyEnvOverrides(*cfg);
    if (!TrimSpace(cfg->MainSettings.DBPath).empty()) return cfg->MainSettings.DBPath;
  }
  auto fallback = db::DefaultPath();
  if (!fallback) return Wrap(fallback.error(), "default db path");
  return std::move(*fallback);
}

Result<void> exportConfigToYAML(const Context& ctx, std::string_view config_path, bool config_given,
                                std::string_view export_path, bool plaintext) {
  const std::string db_path = TRY(resolveExportDBPath(config_path, config_given));
  std::unique_ptr<db::SQLiteRepository> repo = TRY(configTransferOpen(ctx, db_path));
  configTransferCloser closer{repo};

  configstore::RepositoryConfigStore store(repo.get());
  auto loaded = config::LoadFromDatabaseWithDefaultBackfill(ctx, &store);
  if (!loaded) {
    if (loaded.error().Is(ErrNotFound)) return exportDefaultConfigToYAML(export_path);
    return Wrap(loaded.error(), "strev: config export from database: load");
  }
  config::Config cfg = std::move(loaded->first);
  config::ApplyEnvOverrides(cfg);
  auto written = plaintext ? config::ExportToPlaintextYAML(cfg, export_path) : config::ExportToYAML(cfg, export_path);
  if (!written) return Wrap(written.error(), "strev: config export from database");
  return Ok();
}

Result<void> exportDefaultConfigToYAML(std::string_view export_path) {
  const std::string text = config::EmbeddedExampleYAML();
  if (text.empty()) return Error::New("strev: embedded default config is empty");
  const std::string target(export_path);
  const size_t slash = target.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = config::MakeDirs(target.substr(0, slash), 0755); !made) {
      return Wrap(made.error(), "strev: config export: mkdir");
    }
  }
  if (auto written = config::WriteFileAtomic(target, text, 0600); !written) {
    return Wrap(written.error(), "strev: config export: write file");
  }
  return Ok();
}

Result<void> importConfig(const Context& ctx, std::string_view import_path, std::string_view config_path,
                          bool config_given, const cliIO& io) {
  const cliIO streams = normalizedCLIIO(io);
  auto imported = config::importer::ImportFromFile(import_path);
  if (!imported) return Wrap(imported.error(), "strev");
  for (const std::string& warning : imported->warnings) *streams.errOut << cliWarningLine(warning);

  auto db_path = resolveExportDBPath(config_path, config_given);
  if (!db_path) return Wrap(db_path.error(), "resolve database path");
  config::Config cfg = std::move(imported->config);
  cfg.MainSettings.DBPath = *db_path;
  if (auto valid = cfg.Validate(); !valid) return Wrap(valid.error(), "validate imported config");
  if (auto activated = activateImportedConfig(ctx, &cfg, *db_path); !activated) {
    return Wrap(activated.error(), "activate imported config");
  }

  const std::string label = formatPathLabel(import_path);
  if (!imported->warnings.empty()) {
    *streams.out << fmt::format("imported config from {} ({} warnings)\n", label, imported->warnings.size());
  } else {
    *streams.out << fmt::format("imported config from {}\n", label);
  }
  streams.out->flush();
  return Ok();
}

Result<api::ConfigActivation> activateImportedConfig(const Context& ctx, const config::Config* cfg,
                                                     std::string_view db_path) {
  if (cfg == nullptr) return Error::New("imported config is required");
  std::unique_ptr<db::SQLiteRepository> repo = TRY(configTransferOpen(ctx, db_path));
  configTransferCloser closer{repo};

  config::Config stored = *cfg;
  stored.MainSettings.DBPath = std::string(db_path);
  if (auto valid = stored.Validate(); !valid) return Wrap(valid.error(), "validate imported stored config");
  config::Config runtime = stored;
  config::ApplyEnvOverrides(runtime);
  runtime.MainSettings.DBPath = std::string(db_path);
  if (auto valid = runtime.Validate(); !valid) return Wrap(valid.error(), "validate imported runtime config");
  auto fingerprint = config::EffectiveConfigFingerprint(runtime);
  if (!fingerprint) return Wrap(fingerprint.error(), "fingerprint imported runtime config");

  auto record = db::LoadConfigActivation(*repo, ctx);
  if (!record) return Wrap(record.error(), "load active config generation");
  if (record->Status == api::ConfigActivationPending) return api::NewConfigActivationPendingError(*record);

  configstore::RepositoryConfigStore store(repo.get());
  auto loaded = config::LoadFromDatabaseWithDefaultBackfill(ctx, &store);
  const bool found = loaded.has_value();
  config::Config active;
  if (found) {
    active = std::move(loaded->first);
    config::ApplyEnvOverrides(active);
    active.MainSettings.DBPath = std::string(db_path);
  } else if (!loaded.error().Is(ErrNotFound)) {
    return Wrap(loaded.error(), "load active config");
  }
  auto active_fingerprint = config::EffectiveConfigFingerprint(active);
  if (!active_fingerprint) return Wrap(active_fingerprint.error(), "fingerprint active runtime config");

  if (!found || *active_fingerprint != *fingerprint || record->Fingerprint.empty()) {
    const std::vector<api::ConfigImpactDetail> impacts = webserver::configImpactDetails(active, runtime);
    api::ConfigActivation activated;
    const api::ConfigActivation expected = *record;
    auto saved = configstore::SaveToRepositoryWithPreSave(
        ctx, stored, repo.get(), db_path, [&](const Context& tx_ctx, db::Conn& tx, std::string_view) -> Result<void> {
          auto done =
              db::ActivateConfigTx(repo.get(), tx_ctx, &tx, *fingerprint, impacts, expected, configTransferImpact);
          if (!done) return Wrap(done.error(), "activate imported config generation");
          activated = std::move(*done);
          return Ok();
        });
    if (!saved) return Wrap(saved.error(), "persist activated imported config");
    return activated;
  }
  if (auto saved = configstore::SaveToRepository(ctx, stored, repo.get(), db_path); !saved) {
    return Wrap(saved.error(), "persist imported stored config");
  }
  return *record;
}

}  // namespace strev::cli
