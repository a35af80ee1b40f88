#include "configstore/configstore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/effective.h"
#include "config/imported.h"
#include "config/importer/importer.h"
#include "config/secrets.h"
#include "config/store.h"
#include "configstore/cookie_key.h"
#include "config/files.h"
#include "configstore/internal/store.h"
#include "configstore/ports.h"
#include "services/db/config_sections.h"
#include "services/db/paths.h"

namespace strev::configstore {

namespace {

using config::Config;

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<std::string> DefaultDBPath() {
  auto path = db::DefaultPath();
  if (!path) return Wrap(path.error(), "default db path");
  return path;
}

// The database a configuration names: its "db_path" after the environment overrides, or the
// default path when that is blank. The configuration itself is not changed.
Result<std::string> ResolveDBPath(const Config& config) {
  Config copy = config;
  config::ApplyEnvOverrides(copy);
  std::string path(TrimSpace(copy.MainSettings.DBPath));
  if (!path.empty()) return path;
  return DefaultDBPath();
}

Startup Finish(Config config, const std::string& db_path) {
  config::ApplyEnvOverrides(config);
  config.MainSettings.DBPath = db_path;
  return Startup{std::move(config), db_path};
}

Result<Startup> BootstrapProvided(const Context& ctx, std::string_view config_path, bool persist,
                                  const Validator& validator) {
  const std::string path = TRY(ResolveYAMLPath(config_path, true));
  auto read = config::ReadFileBounded(path, config::kMaxImportBytes);
  if (!read) {
    Error err = read.error().SameAs(ErrNotFound) ? Wrapf(ErrNotFound, "open {}", path) : read.error();
    return Wrap(err, "config store: read provided config");
  }
  if (!read->data) {
    return Errorf("config store: import config: file is too large ({} bytes, limit {})", read->size,
                  config::kMaxImportBytes);
  }
  const std::string& bytes = *read->data;
  auto imported = config::importer::ImportFromContent(path, bytes);
  if (!imported) return Wrap(imported.error(), "config store");
  Config config = std::move(imported->config);
  const std::string db_path = TRY(ResolveDBPath(config));
  config.MainSettings.DBPath = db_path;

  if (persist) {
    if (validator) {
      if (auto valid = validator(config); !valid) return Wrap(valid.error(), "config store: validate provided config");
      TRY(SaveToDBPath(ctx, config, db_path));
    } else {
      config = TRY(internal::prepareProvidedConfigForSave(ctx, path, bytes, config, db_path));
      TRY(SaveToDBPath(ctx, config, db_path));
    }
  }
  return Finish(std::move(config), db_path);
}

Result<Startup> BootstrapDefault(const Context& ctx, bool persist) {
  const std::string default_path = TRY(DefaultDBPath());
  auto stored = loadFromDBPath(ctx, default_path, false);
  if (stored) {
    Config config = std::move(*stored);
    if (IsBlank(config.MainSettings.DBPath) || config.MainSettings.DBPath != default_path) {
      config.MainSettings.DBPath = default_path;
      TRY(SaveToDBPath(ctx, config, default_path));
    }
    return Finish(std::move(config), default_path);
  }
  if (!stored.error().Is(ErrNotFound)) return stored.error();

  // The default database holds no configuration yet: the seed decides.
  const std::string seed_path = TRY(DefaultYAMLPath());
  Config seed = TRY(LoadFromPathOrEmbedded(seed_path));
  std::string chosen(TrimSpace(TRY(ResolveDBPath(seed))));
  if (chosen.empty()) chosen = default_path;
  if (chosen != default_path) {
    auto there = loadFromDBPath(ctx, chosen, true);
    if (there) return Startup{std::move(*there), chosen};
    if (!there.error().Is(ErrNotFound)) return there.error();
  }
  seed.MainSettings.DBPath = chosen;
  if (persist) TRY(SaveToDBPath(ctx, seed, chosen));
  return Finish(std::move(seed), chosen);
}

}  // namespace

namespace internal {

Result<std::unique_ptr<db::SQLiteRepository>> openRepository(const Context& ctx, std::string_view db_path) {
  std::unique_ptr<db::SQLiteRepository> repo = TRY(db::OpenContext(ctx, db_path));
  TRY(repo->MigrateContext(ctx));
  return repo;
}

}  // namespace internal

Result<std::string> DefaultYAMLPath() {
  const std::string path = TRY(DefaultDBPath());
  return DirOf(path) + "/config.yaml";
}

Result<std::string> ResolveYAMLPath(std::string_view path, bool provided) {
  if (!provided) return DefaultYAMLPath();
  if (IsBlank(path)) return Error::New("config path is required when --config is provided");
  return std::string(path);
}

Result<Config> LoadFromPathOrEmbedded(std::string_view path) {
  const std::string trimmed(TrimSpace(path));
  auto embedded = []() -> Result<Config> {
    auto config = config::LoadEmbeddedDefaultConfig();
    if (!config) return Wrap(config.error(), "load embedded config");
    return config;
  };
  if (trimmed.empty()) return embedded();
  struct stat st {};
  if (::stat(trimmed.c_str(), &st) != 0) {
    if (errno == ENOENT) return embedded();
    return Wrap(Errorf("stat {}: {}", trimmed, std::strerror(errno)), "check config");
  }
  auto imported = config::importer::ImportFromFile(trimmed);
  if (!imported) return Wrap(imported.error(), "load config from yaml");
  return std::move(imported->config);
}

Result<Config> loadFromDBPath(const Context& ctx, std::string_view db_path, bool apply_env) {
  auto repo = internal::openRepository(ctx, db_path);
  if (!repo) return Wrap(repo.error(), "config store");
  RepositoryConfigStore store(repo->get());
  auto result = [&]() -> Result<Config> {
    auto loaded = config::LoadFromDatabaseWithRepairReport(ctx, &store);
    if (!loaded) return Wrap(loaded.error(), "config store");
    auto& [config, report] = *loaded;
    auto trackers = config::MergeMissingTrackerDefaultsWithReport(config);
    if (!trackers) return Wrap(trackers.error(), "config store");
    if (report.Repaired || trackers->Changed) {
      std::vector<std::string> sections = report.ChangedRootSections;
      sections.insert(sections.end(), trackers->Sections.begin(), trackers->Sections.end());
      if (auto saved = config::SaveSectionsToDatabase(ctx, config, sections, &store); !saved) {
        return Wrap(saved.error(), "config store");
      }
    }
    return std::move(config);
  }();
  (void)(*repo)->Close();
  if (!result) return result.error();
  if (apply_env) config::ApplyEnvOverrides(*result);
  return result;
}

Result<Config> LoadFromDBPath(const Context& ctx, std::string_view db_path) { return loadFromDBPath(ctx, db_path, true); }

Result<void> SaveToRepositoryWithPreSave(const Context& ctx, const Config& config, db::SQLiteRepository* repository,
                                         std::string_view db_path, const PreSaveHook& hook) {
  if (repository == nullptr) return Error::New("config save: nil repository");
  auto sealed = config::EncryptConfigSecrets(config);
  if (!sealed) return Wrap(sealed.error(), "config save to database: encrypt secrets");
  const std::string path(db_path);
  db::ConfigSectionStore store(repository);
  auto saved = store.SaveFullConfigWithPreSave(ctx, *sealed, [&](const Context& tx_ctx, db::Conn& tx) -> Result<void> {
    std::string key;
    auto initialized = InitializeCookieKeyTx(tx_ctx, tx, path);
    if (initialized) {
      key = std::move(*initialized);
    } else if (!initialized.error().Is(ErrCookieAuthHelperUnavailable)) {
      return Wrap(Wrap(initialized.error(), "sync cookie encryption with auth"),
                  "cookie encryption sync before config save");
    }
    if (hook) {
      if (auto ran = hook(tx_ctx, tx, key); !ran) return Wrap(ran.error(), "config pre-save");
    }
    return Ok();
  });
  if (!saved) return Wrap(saved.error(), "config save to database");
  return Ok();
}

Result<void> SaveToRepository(const Context& ctx, const Config& config, db::SQLiteRepository* repository,
                              std::string_view db_path) {
  return SaveToRepositoryWithPreSave(ctx, config, repository, db_path, nullptr);
}

Result<void> SaveToDBPath(const Context& ctx, const Config& config, std::string_view db_path) {
  auto repo = internal::openRepository(ctx, db_path);
  if (!repo) return Wrap(repo.error(), "config store");
  auto saved = SaveToRepository(ctx, config, repo->get(), db_path);
  (void)(*repo)->Close();
  if (!saved) return Wrap(saved.error(), "config store");
  return Ok();
}

Result<Startup> BootstrapWithValidator(const Context& ctx, std::string_view config_path, bool provided, bool persist,
                                       const Validator& validator) {
  if (provided) return BootstrapProvided(ctx, config_path, persist, validator);
  return BootstrapDefault(ctx, persist);
}

Result<Startup> Bootstrap(const Context& ctx, std::string_view config_path, bool provided, bool persist) {
  return BootstrapWithValidator(ctx, config_path, provided, persist, nullptr);
}

Result<std::string> ResolveExistingDBPath(const Context& ctx, std::string_view config_path, bool provided) {
  std::string chosen;
  if (provided) {
    chosen = TRY(BootstrapWithValidator(ctx, config_path, true, false, nullptr)).DBPath;
  } else {
    const std::string default_path = TRY(DefaultDBPath());
    auto stored = internal::loadStoredConfigForProvidedMerge(ctx, default_path);
    if (stored) {
      chosen = default_path;
    } else if (stored.error().Is(ErrNotFound)) {
      const Config seed = TRY(LoadFromPathOrEmbedded(TRY(DefaultYAMLPath())));
      chosen = TRY(ResolveDBPath(seed));
    } else {
      return stored.error();
    }
  }
  struct stat st {};
  if (::stat(chosen.c_str(), &st) != 0) {
    return Wrap(Errorf("stat {}: {}", chosen, std::strerror(errno)), "inspect existing recovery database");
  }
  if (!S_ISREG(st.st_mode)) return Error::New("existing recovery database must be a regular file");
  return chosen;
}

}  // namespace strev::configstore
