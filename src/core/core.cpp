#include "core/core.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "base/error.h"
#include "clientdiscovery/discovery.h"
#include "core/classify.h"
#include "core/cookie_migration.h"
#include "core/core_preparer.h"
#include "core/core_repository.h"
#include "core/core_services.h"
#include "core/engine_adapters.h"
#include "core/history.h"
#include "core/maintenance.h"
#include "core/media_module.h"
#include "core/workflow_vault.h"
#include "preparedrelease/module.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/memory_private_store.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/config_activation.h"
#include "services/db/paths.h"
#include "services/db/repository.h"
#include "services/screenshots/service.h"
#include "torrent/service.h"
#include "torrentclient/service.h"
#include "trackers/impl/catalogue.h"
#include "trackers/impl/torrent_registry.h"
#include "trackers/registry.h"

namespace strev::core {

namespace {

constexpr Duration kCoreVaultCleanupInterval = std::chrono::hours(1);

// The dynamic type's name, as "%T" shows it.
std::string coreDynamicTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : type.name();
}

// The core's own copy of the configuration the options hold.
Result<config::Config> coreConfigOf(const CoreConfig& given) {
  const Error required = Errorf("core: config is required");
  return std::visit(
      [&](const auto& value) -> Result<config::Config> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return required;
        } else if constexpr (std::is_same_v<T, config::Config>) {
          return value;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<config::Config>>) {
          if (!value) return required;
          return *value;
        } else {
          if (!value) return required;
          return Errorf("core: unsupported config type {}", coreDynamicTypeName(typeid(*value)));
        }
      },
      given);
}

// Whether any port that makes the core adopt injected repositories is set. The reuse ports
// alone do not count.
bool coreRepositoriesInjected(const api::RepositoryCapabilities& caps) {
  return caps.ReleaseState() || caps.Prepared() || caps.MetadataEvidence() || caps.Selections() || caps.History() ||
         caps.Uploads() || caps.Trackers() || caps.Media() || caps.Workflows();
}

// The services of one construction: the given ones, stand-ins for those this build does not
// have, and the real ones it can build.
struct coreServiceSet {
  std::shared_ptr<api::ClientService> clients;
  std::shared_ptr<MetadataServicePort> metadata;
  std::shared_ptr<api::TorrentService> torrents;
  std::shared_ptr<api::ScreenshotService> screenshots;
  std::shared_ptr<api::DVDMenuService> dvd_menus;
  std::shared_ptr<api::ImageHostingService> image_hosting;
  std::shared_ptr<api::TrackerService> tracker;
  std::shared_ptr<api::FilesystemService> filesystem;
  std::shared_ptr<api::ProjectionDupeService> dupes;
  std::shared_ptr<api::TrackerAuthService> tracker_auth;
};

Result<coreServiceSet> buildCoreServices(const CoreOptions& options, const config::Config& cfg,
                                         const api::RepositoryCapabilities& caps,
                                         const std::shared_ptr<const trackers::Registry>& registry,
                                         const std::shared_ptr<api::Logger>& logger) {
  coreServiceSet s;
  const std::string& db_path = cfg.MainSettings.DBPath;

  s.clients = options.ClientService;
  if (!s.clients) s.clients = torrentclient::Service::NewServiceWithRegistry(cfg, logger, registry, options.LiveTest);
  if (options.LiveTest) s.clients = clientdiscovery::WithLiveTestPolicy(s.clients, options.LiveTest);

  s.metadata = options.MetadataService;
  if (!s.metadata) s.metadata = std::make_shared<unavailableMetadataService>();

  s.torrents = options.TorrentService;
  if (!s.torrents) {
    auto tmp = db::Subdir(db_path, "tmp");
    if (!tmp) return Wrap(tmp.error(), "core: tmp dir");
    s.torrents = std::make_shared<torrent::Service>(logger, *tmp,
                                                    std::make_shared<trackers::impl::TorrentRegistry>(registry));
  }

  s.screenshots = options.ScreenshotService;
  if (!s.screenshots) {
    auto tmp = db::Subdir(db_path, "tmp");
    if (!tmp) return Wrap(tmp.error(), "core: tmp dir");
    s.screenshots =
        screenshots::NewServiceWithRepo(cfg, logger, *tmp, caps.Media().get(), caps.Trackers().get(), registry);
  }

  s.dvd_menus = options.DVDMenuService;
  if (!s.dvd_menus) {
    auto tmp = db::Subdir(db_path, "tmp");
    if (!tmp) return Wrap(tmp.error(), "core: tmp dir");
    s.dvd_menus = std::make_shared<unavailableDVDMenuService>();
  }

  s.image_hosting = options.ImageHostingService;
  if (!s.image_hosting) s.image_hosting = std::make_shared<unavailableImageHostingService>();
  s.tracker = options.TrackerService;
  if (!s.tracker) s.tracker = std::make_shared<unavailableTrackerService>();
  s.filesystem = options.FilesystemService;
  if (!s.filesystem) s.filesystem = std::make_shared<unavailableFilesystemService>();
  s.dupes = options.DupeService;
  if (!s.dupes) s.dupes = std::make_shared<unavailableDupeService>();
  s.tracker_auth = options.TrackerAuthService;
  if (!s.tracker_auth) s.tracker_auth = std::make_shared<unavailableTrackerAuthService>();
  return s;
}

Error classifyCoreOperationError(const api::OperationKind& kind, const Error& err) {
  return classifyOperationError(kind, err);
}

}  // namespace

Core::Core() = default;
Core::~Core() = default;

// Fills the core's fields during construction.
struct coreBuilder {
  static Result<std::unique_ptr<Core>> build(Context& ctx, std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                             CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                             coreHooks hooks);
};

Result<std::unique_ptr<Core>> NewWithContextAndCoordinator(Context* ctx,
                                                           std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                                           CoreOptions options,
                                                           std::vector<std::shared_ptr<RuntimeMaintenance>> maintenance) {
  if (ctx == nullptr) return Errorf("core: context is required");
  if (maintenance.size() > 1) return Errorf("core: at most one runtime maintenance owner is allowed");
  std::shared_ptr<RuntimeMaintenance> given = maintenance.empty() ? nullptr : maintenance.front();
  return newCoreWithHooks(*ctx, std::move(coordinator), std::move(options), std::move(given), coreHooks{});
}

Result<std::unique_ptr<Core>> newCoreWithHooks(Context& ctx, std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                               CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                               coreHooks hooks) {
  return coreBuilder::build(ctx, std::move(coordinator), std::move(options), std::move(maintenance),
                            std::move(hooks));
}

Result<std::unique_ptr<Core>> coreBuilder::build(Context& ctx,
                                                 std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                                 CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                                 coreHooks hooks) {
  const bool owns_maintenance = maintenance == nullptr;
  if (owns_maintenance) maintenance = std::make_shared<RuntimeMaintenance>();
  std::lock_guard construction(maintenance->mu);
  const bool first_start = !maintenance->startup_complete;

  std::shared_ptr<api::Logger> logger = options.Logger;
  if (!logger) logger = std::make_shared<api::NopLogger>();
  logger->Infof("core: initializing");

  auto configured = coreConfigOf(options.Config);
  if (!configured) return configured.error();
  const config::Config cfg = std::move(*configured);
  if (auto valid = cfg.Validate(); !valid) return Wrap(valid.error(), "core");
  const std::string& db_path = cfg.MainSettings.DBPath;

  // Rollback: a construction that does not succeed closes the repository it opened, and
  // nothing else.
  std::shared_ptr<api::RepositoryOwner> owner;
  bool owns_repo = false;
  bool succeeded = false;
  struct rollback {
    std::function<void()> run;
    ~rollback() { run(); }
  } undo{[&] {
    if (succeeded || !owns_repo || !owner) return;
    if (hooks.closeOwner) {
      hooks.closeOwner(*owner);
    } else {
      (void)owner->Close();
    }
  }};

  api::RepositoryCapabilities caps;
  if (!coreRepositoriesInjected(options.Repositories)) {
    logger->Debugf("core: opening repository");
    auto opened = openCoreRepository(ctx, db_path, logger);
    if (!opened) return Wrap(opened.error(), "core");
    owner = std::move(opened->owner);
    caps = std::move(opened->capabilities);
    owns_repo = true;
    if (auto migrated = migrateCoreRepository(ctx, *owner); !migrated) return Wrap(migrated.error(), "core");
  } else {
    caps = options.Repositories;
    owner = options.RepositoryOwner;
  }
  if (auto valid = caps.Validate(); !valid) return Wrap(valid.error(), "core: repository capabilities");

  db::SQLiteRepository* sqlite = coreSQLiteRepository(owner.get());
  if (sqlite != nullptr && !options.SkipLegacyCookieMigration) {
    if (auto migrated = migrateLegacyCookies(ctx, sqlite, db_path, *logger, unavailableCookieMigrationOps());
        !migrated) {
      logger->Warnf("core: cookie migration failed: {} (continuing)", migrated.error().message());
    }
  }

  auto built_registry = trackers::impl::NewRegistry();
  if (!built_registry) return Wrap(built_registry.error(), "core: tracker registry");
  std::shared_ptr<const trackers::Registry> registry = std::move(*built_registry);

  auto services = buildCoreServices(options, cfg, caps, registry, logger);
  if (!services) return services.error();
  logger->Infof("core: initialized services");

  auto pipeline = std::dynamic_pointer_cast<preparedrelease::EvidencePipeline>(services->metadata);
  if (!pipeline) return Errorf("core: metadata service does not implement canonical evidence collection");
  auto collector = preparedrelease::EvidenceCollector::New(pipeline);
  if (!collector) return Wrap(collector.error(), "core: canonical preparation collector");
  auto identity = std::make_shared<preparedrelease::UnavailableIdentityResolver>();

  auto prepared_module = preparedrelease::Module::New(std::make_shared<preparedReleasePortStore>(caps.Prepared()),
                                                      identity, *collector, logger);
  if (!prepared_module) return Wrap(prepared_module.error(), "core: canonical preparation");
  std::shared_ptr<preparedrelease::Module> prepared = std::move(*prepared_module);

  auto persistent = releaseworkflow::PersistentRepository::New(caps.Workflows());
  if (!persistent) return Wrap(persistent.error(), "core: release workflow repository");

  auto preparer = newCoreReleasePreparer(prepared, cfg.Metadata, caps.Trackers(), registry, logger);

  auto media = newMediaModule(cfg, logger, services->dvd_menus, services->image_hosting, caps.Media(),
                              caps.MediaReuse(), registry, prepared);
  workflowMediaBuilder media_builder{cfg, prepared, services->screenshots, services->dvd_menus, media};

  std::shared_ptr<releaseworkflow::PrivateResourceStore> private_store =
      std::make_shared<releaseworkflow::MemoryPrivateResourceStore>();
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> vault;
  if (sqlite != nullptr && !sqlite->DBPath().empty()) {
    auto opened_vault = newWorkflowPrivateArtifactVault(sqlite->DBPath(), media_builder);
    if (!opened_vault) return Wrap(opened_vault.error(), "core: release workflow private artifact vault");
    vault = std::move(*opened_vault);
    private_store = vault;
  }

  std::vector<releaseworkflow::Option> engine_options;
  engine_options.push_back(releaseworkflow::WithLiveTestPolicy(options.LiveTest));
  engine_options.push_back(
      releaseworkflow::WithInputReadinessEvaluator(std::make_shared<WorkflowInputReadiness>(registry)));
  engine_options.push_back(releaseworkflow::WithOperationErrorClassifier(classifyCoreOperationError));
  engine_options.push_back(releaseworkflow::WithLogger(logger));
  if (auto inspection = std::dynamic_pointer_cast<HDRComparisonInspection>(services->metadata)) {
    engine_options.push_back(releaseworkflow::WithHDRComparisonInspector(
        [inspection](Context& c, const api::ReleaseRef& release, std::string_view first, std::string_view second) {
          return inspection->InspectHDRComparison(c, release, first, second);
        }));
  }
  auto active_inputs = std::dynamic_pointer_cast<api::ActiveInputRepository>(owner);
  if (active_inputs) engine_options.push_back(releaseworkflow::WithActiveInputs(active_inputs, verifyWorkflowInput));
  if (auto fences = std::dynamic_pointer_cast<api::SubmissionFenceRepository>(owner)) {
    engine_options.push_back(releaseworkflow::WithSubmissionHistoryFilter(
        std::make_shared<WorkflowSubmissionHistoryFilter>(fences, registry)));
  }
  if (coordinator) engine_options.push_back(releaseworkflow::WithCoordinator(coordinator));
  if (options.ConfigActivationEnabled) {
    if (sqlite == nullptr) return Errorf("core: config activation generation requires sqlite repository");
    const api::ConfigActivationAuthority& authority = options.ConfigActivation;
    if (authority.Fingerprint.str().empty()) return Errorf("core: config activation fingerprint is required");
    std::shared_ptr<api::RepositoryOwner> keep = owner;
    ConfigActivationLoader load = [keep, sqlite](Context& c) { return db::LoadConfigActivation(*sqlite, c); };
    engine_options.push_back(releaseworkflow::WithConfigActivationGuard(
        configActivationGuard(std::move(load), authority.Generation, authority.Fingerprint)));
    engine_options.push_back(releaseworkflow::WithConfigActivationAuthority(authority));
  }

  auto engine = releaseworkflow::Module::New(*persistent, private_store, preparer, std::move(engine_options));
  if (!engine) return Wrap(engine.error(), "core: release workflow");

  auto core = std::make_unique<Core>();
  core->live_test_ = options.LiveTest;
  core->logger_ = logger;
  core->metadata_defaults_ = cfg.Metadata;
  core->repo_owner_ = owner;
  core->owns_repo_ = owns_repo;
  core->maintenance_ = maintenance;
  core->owns_maintenance_ = owns_maintenance;
  core->prepared_facts_ = prepared;
  core->workflow_ = std::move(*engine);

  auto history = newHistoryModule(caps.History(), db_path, osHistoryFilesystem(), logger);
  history->prepared_facts = prepared;
  history->active_inputs = active_inputs;
  history->private_vault = vault;
  core->history_ = history;

  if (auto search = std::dynamic_pointer_cast<ProviderCandidateSearch>(services->metadata)) {
    core->search_provider_candidates_ = [search](Context& c, const api::ProviderSearchRequest& request) {
      return search->SearchProviderCandidates(c, request);
    };
  }

  if (first_start) {
    if (auto reset = core->workflow_->ResetIdleInputOnStartup(ctx); !reset) {
      return Wrap(reset.error(), "core: clear previous idle input");
    }
    if (sqlite != nullptr) {
      if (auto cleaned = history->cleanupOrphanedHistory(ctx, *sqlite); !cleaned) {
        return Wrap(cleaned.error(), "core: clean orphaned history");
      }
    }
    if (vault) {
      if (auto cleaned = vault->CleanupExpired(Time::Now()); !cleaned) {
        return Wrap(cleaned.error(), "core: clean expired workflow private artifacts");
      }
      RuntimeMaintenance* m = maintenance.get();
      auto loop = startWorkflowPrivateVaultCleanupLoop(
          &ctx, [m](const Time& now) { return m->cleanupExpired(now); }, kCoreVaultCleanupInterval,
          [m](std::string message) { m->warnf(std::move(message)); });
      if (!loop) return Wrap(loop.error(), "core: clean expired workflow private artifacts");
      maintenance->stop = std::move(loop->stop);
      maintenance->done = std::move(loop->done);
    }
  }
  maintenance->startup_complete = true;
  core->media_ = media;
  if (owns_maintenance) core->ActivateMaintenance();
  succeeded = true;
  return core;
}

Result<api::DVDMenuEngineInfo> Core::DVDMenuCapability(Context& ctx) {
  if (!media_ || !media_->dvd_menus) return Errorf("core: DVD menu service not configured");
  auto info = media_->dvd_menus->Capability(ctx);
  if (!info) return wrapCoreError(info.error());
  return info;
}

}  // namespace strev::core
