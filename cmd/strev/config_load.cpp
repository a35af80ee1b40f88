#include "config_load.h"

#include "base/sentinels.h"
#include "config/store.h"
#include "configstore/configstore.h"
#include "configstore/ports.h"
#include "services/db/config_activation.h"
#include "services/db/repository.h"
#include "webserver/runtime_activation.h"

namespace strev::cli {

namespace {

Result<void> configLoadValidate(const config::Config& cfg) { return cfg.Validate(); }

// Closes the repository on every way out; a close failure cannot change the result.
struct configLoadCloser {
  std::unique_ptr<db::SQLiteRepository>& repo;
  ~configLoadCloser() {
    if (repo) (void)repo->Close();
  }
};

}  // namespace

Result<cliLoadedConfig> loadCLIConfigWithSeed(const Context& ctx, std::string_view config_path, bool config_given) {
  auto booted = configstore::BootstrapWithValidator(ctx, config_path, config_given, !config_given, configLoadValidate);
  if (!booted) return Wrap(booted.error(), "strev");
  cliLoadedConfig loaded{booted->DBPath, false, std::move(booted->Config)};

  if (config_given) {
    bool stored = false;
    {
      auto opened = db::OpenContext(ctx, loaded.DBPath);
      if (!opened) return Wrap(opened.error(), "strev: open provided config database");
      std::unique_ptr<db::SQLiteRepository> repo = std::move(*opened);
      configLoadCloser closer{repo};
      if (auto migrated = repo->MigrateContext(ctx); !migrated) {
        return Wrap(migrated.error(), "strev: migrate provided config database");
      }
      configstore::RepositoryConfigStore store(repo.get());
      auto existing = config::LoadFromDatabaseWithDefaultBackfill(ctx, &store);
      if (existing) {
        stored = true;
      } else if (!existing.error().Is(ErrNotFound)) {
        return Wrap(existing.error(), "strev: load provided config database");
      }
    }
    if (!stored) {
      auto seeded = configstore::BootstrapWithValidator(ctx, config_path, true, true, configLoadValidate);
      if (!seeded) return Wrap(seeded.error(), "strev");
      loaded.DBPath = seeded->DBPath;
      loaded.Seeded = true;
    }
  }

  if (loaded.Seeded) {
    auto reloaded = configstore::loadFromDBPath(ctx, loaded.DBPath, true);
    if (!reloaded) return Wrap(reloaded.error(), "strev: load seeded config database");
    loaded.Config = std::move(*reloaded);
  }
  if (auto valid = configLoadValidate(loaded.Config); !valid) return Wrap(valid.error(), "strev");
  return loaded;
}

Result<api::ConfigActivationAuthority> cliConfigActivation(const Context& ctx, std::string_view db_path,
                                                           api::Logger* logger, const config::Config& cfg) {
  auto opened = db::OpenContext(ctx, db_path);
  if (!opened) return Wrap(opened.error(), "open config activation database");
  std::unique_ptr<db::SQLiteRepository> repo = std::move(*opened);
  configLoadCloser closer{repo};
  if (auto migrated = repo->MigrateContext(ctx); !migrated) {
    return Wrap(migrated.error(), "migrate config activation database");
  }
  auto record = db::LoadConfigActivation(*repo, ctx);
  if (!record) return Wrap(record.error(), "load active config generation");
  if (record->Status != api::ConfigActivationActive && record->Status != api::ConfigActivationPending) {
    return Error::New("active config activation state is invalid");
  }
  auto initialized = webserver::InitializeRuntimeConfigActivation(ctx, repo.get(), logger, cfg);
  if (!initialized) return Wrap(initialized.error(), "initialize CLI config activation");
  return api::ConfigActivationAuthority{initialized->ActiveGeneration, initialized->Fingerprint};
}

}  // namespace strev::cli
