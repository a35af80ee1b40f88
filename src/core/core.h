// Core: the one object every front end holds. It opens the repository (or adopts injected
// ports), builds the services, the prepared-release module and the workflow engine, runs the
// start-up housekeeping of the first construction, and offers the active-input, workflow,
// history, search and artifact use cases. Its fields are written once during construction;
// only the registry of pending input opens changes later, under its own mutex.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "api/active_input.h"
#include "api/application.h"
#include "api/capabilities.h"
#include "api/logger.h"
#include "api/provider_metadata.h"
#include "api/service_ports.h"
#include "base/context.h"
#include "base/result.h"
#include "config/config.h"

namespace strev::releaseworkflow {
class Coordinator;
class DoneSignal;
class Module;
}  // namespace strev::releaseworkflow

namespace strev::preparedrelease {
class Module;
}

namespace strev::core {

class RuntimeMaintenance;  // maintenance.h
class historyModule;       // history.h
class mediaModule;         // media_module.h

// The metadata service handed in by a caller in place of the built-in one. Each capability is
// optional; construction requires canonical evidence collection.
class MetadataServicePort {
 public:
  virtual ~MetadataServicePort() = default;
};

// What CoreOptions.Config may hold: nothing, a configuration by value, a configuration behind
// a pointer (which may be empty), or some other configuration type, which is refused.
using CoreConfig = std::variant<std::monostate, config::Config, std::shared_ptr<config::Config>,
                                std::shared_ptr<api::Config>>;

struct CoreOptions {
  std::shared_ptr<api::LiveTestPolicy> LiveTest;
  CoreConfig Config;
  std::shared_ptr<api::Logger> Logger;
  std::shared_ptr<MetadataServicePort> MetadataService;
  std::shared_ptr<api::TrackerService> TrackerService;
  std::shared_ptr<api::TorrentService> TorrentService;
  std::shared_ptr<api::ClientService> ClientService;
  std::shared_ptr<api::FilesystemService> FilesystemService;
  std::shared_ptr<api::ProjectionDupeService> DupeService;
  std::shared_ptr<api::TrackerAuthService> TrackerAuthService;
  std::shared_ptr<api::ScreenshotService> ScreenshotService;
  std::shared_ptr<api::DVDMenuService> DVDMenuService;
  std::shared_ptr<api::ImageHostingService> ImageHostingService;
  api::RepositoryCapabilities Repositories;
  std::shared_ptr<api::RepositoryOwner> RepositoryOwner;
  bool SkipLegacyCookieMigration = false;
  bool ConfigActivationEnabled = false;
  api::ConfigActivationAuthority ConfigActivation;
};

// A pending input open: the cancel function of its verification context and the signal closed
// when the open has finished.
struct pendingInputOpen {
  std::function<void()> cancel;
  std::shared_ptr<releaseworkflow::DoneSignal> done;
};

struct inputOpenKey {
  std::string owner;
  std::string command;  // the open request's idempotency key, untrimmed
  friend auto operator<=>(const inputOpenKey&, const inputOpenKey&) = default;
};

class Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // ---- construction (core.cpp) ----

  Result<api::DVDMenuEngineInfo> DVDMenuCapability(Context& ctx);

  // ---- maintenance and shutdown (maintenance.cpp) ----

  void ActivateMaintenance();
  Result<void> ShutdownWorkflowCoordinator(Context& ctx);
  Result<void> Close();

  // ---- active input (active_input_usecases.cpp) ----

  // ---- release workflow (workflow_usecases.cpp) ----

  // ---- description preview, provider search and history (history_facade.cpp) ----

  // The BBCode as preview HTML, image addresses replaced by their previews. Only a context
  // that has already ended fails, classified as a "description" failure.
  Result<std::string> RenderDescription(Context& ctx, std::string_view bbcode,
                                        const std::map<std::string, std::string>& previews);
  // The provider search construction was given, its result and error unchanged.
  Result<api::ProviderSearchResult> SearchProviderCandidates(Context& ctx, const api::ProviderSearchRequest& request);
  Result<std::vector<api::HistoryEntry>> ListHistory(Context& ctx);
  Result<api::HistoryOverview> GetHistoryOverview(Context& ctx, std::string_view source_path);
  // Closes the caller's active input when it still points at the release, then deletes the
  // stored release. Another owner's input there refuses the deletion (api::ErrActiveInputBusy)
  // before any history data is touched.
  Result<void> DeleteHistoryRelease(Context& ctx, std::string_view owner_id, std::string_view source_path);
  // Every stored release, as DeleteHistoryRelease does for each; the number deleted beside the
  // first failure (0 when closing an input failed).
  std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context& ctx, std::string_view owner_id);
  // What was retained of the input at its last preparation, looked up under its absolute path.
  Result<api::InputHistory> GetInputHistory(Context& ctx, std::string_view input_path);

 private:
  friend struct coreTestAccess;  // tests assemble a core from parts
  friend struct coreBuilder;     // construction fills the fields

  std::shared_ptr<api::LiveTestPolicy> live_test_;
  std::shared_ptr<api::Logger> logger_;
  config::MetadataConfig metadata_defaults_;
  std::shared_ptr<api::RepositoryOwner> repo_owner_;
  bool owns_repo_ = false;
  std::shared_ptr<RuntimeMaintenance> maintenance_;
  bool owns_maintenance_ = false;
  std::shared_ptr<historyModule> history_;
  std::shared_ptr<preparedrelease::Module> prepared_facts_;
  std::shared_ptr<releaseworkflow::Module> workflow_;
  std::shared_ptr<mediaModule> media_;
  std::function<Result<api::ProviderSearchResult>(Context&, const api::ProviderSearchRequest&)>
      search_provider_candidates_;
  std::mutex input_open_mu_;
  std::map<inputOpenKey, std::set<std::shared_ptr<pendingInputOpen>>> input_opens_;  // guarded by input_open_mu_
};

// The hooks of the internal constructor: `closeOwner`, when set, is called by the rollback in
// place of the owner's Close.
struct coreHooks {
  std::function<void(api::RepositoryOwner&)> closeOwner;
};

// Builds a ready core. `ctx` may not be null; at most one maintenance may be given (a null one
// counts as none).
Result<std::unique_ptr<Core>> NewWithContextAndCoordinator(Context* ctx,
                                                           std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                                           CoreOptions options,
                                                           std::vector<std::shared_ptr<RuntimeMaintenance>> maintenance = {});
Result<std::unique_ptr<Core>> newCoreWithHooks(Context& ctx, std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                               CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                               coreHooks hooks);

}  // namespace strev::core
