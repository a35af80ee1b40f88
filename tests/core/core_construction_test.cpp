// Building a core: the option errors, the database it opens beside the configuration, what a
// failed construction closes, and the start-up steps a shared maintenance runs once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/catalog.h"
#include "core/core.h"
#include "core/core_services.h"
#include "core/history.h"
#include "core/maintenance.h"
#include "core_test_access.h"
#include "preparedrelease/module.h"
#include "preparedrelease/run_fixture.h"
#include "preparedrelease/standins.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/module.h"
#include "services/db/sqlite_ports.h"
#include "services/db/test_support.h"

namespace strev::core {
namespace core_construction_test {

using db::testing::RecordingLogger;
using db::testing::TempDir;

// A configuration that passes validation, with its database in `dir`.
config::Config ValidConfig(const TempDir& dir) {
  config::Config cfg = config::LoadEmbeddedDefaultConfig().value();
  cfg.TorrentClients["qbittorrent"].QbitURL = "http://127.0.0.1:8080";
  cfg.MainSettings.DBPath = dir.File("strev.db");
  return cfg;
}

// A configuration port of a type the core does not know.
class ForeignConfig final : public api::Config {
 public:
  Result<void> Validate() const override { return {}; }
};

// A metadata service that offers nothing.
class BareMetadataService final : public MetadataServicePort {};

TEST(CoreOptionsErrors, RefusedBeforeAnythingIsOpened) {
  struct Case {
    std::string name;
    bool no_context = false;
    int maintenances = 0;
    std::function<void(CoreOptions&, const TempDir&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no context", true, 0, nullptr, "core: context is required"},
      {"two maintenances", false, 2, nullptr, "core: at most one runtime maintenance owner is allowed"},
      {"no config", false, 0, [](CoreOptions& o, const TempDir&) { o.Config = std::monostate{}; },
       "core: config is required"},
      {"empty config pointer", false, 0,
       [](CoreOptions& o, const TempDir&) { o.Config = std::shared_ptr<config::Config>(); },
       "core: config is required"},
      {"foreign config type", false, 0,
       [](CoreOptions& o, const TempDir&) {
         o.Config = std::shared_ptr<api::Config>(std::make_shared<ForeignConfig>());
       },
       "core: unsupported config type strev::core::core_construction_test::ForeignConfig"},
      {"invalid config", false, 0,
       [](CoreOptions& o, const TempDir& dir) {
         config::Config cfg = ValidConfig(dir);
         cfg.MainSettings.InputHistoryLimit = -1;
         o.Config = cfg;
       },
       "core: config: main_settings.input_history_limit must be zero or greater"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CoreOptions options;
    options.Config = ValidConfig(dir);
    if (c.change) c.change(options, dir);
    std::vector<std::shared_ptr<RuntimeMaintenance>> maintenance;
    for (int i = 0; i < c.maintenances; ++i) maintenance.push_back(std::make_shared<RuntimeMaintenance>());
    Context ctx = Context::Background();
    auto core = NewWithContextAndCoordinator(c.no_context ? nullptr : &ctx, nullptr, options, maintenance);
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error().message(), c.want);
    EXPECT_FALSE(std::filesystem::exists(dir.File("strev.db")));
  }
}

// A repository owner that is not the SQLite repository; counts its closes.
class OtherOwner final : public api::RepositoryOwner {
 public:
  Result<void> Close() override {
    ++closes;
    return {};
  }
  int closes = 0;
};

// A migrated database of the test's own, for injected ports.
std::shared_ptr<db::SQLitePorts> OpenPorts(Context& ctx, const std::string& path) {
  auto ports = db::OpenPortsWithLoggerContext(ctx, path, nullptr);
  EXPECT_TRUE(ports) << ports.error().message();
  if (!ports) return nullptr;
  auto migrated = (*ports)->MigrateContext(ctx);
  EXPECT_TRUE(migrated) << migrated.error().message();
  return *ports;
}

bool LoggedAt(const RecordingLogger& logger, api::LogLevel level, std::string_view message) {
  for (const auto& line : logger.Lines()) {
    if (line.level == level && line.message == message) return true;
  }
  return false;
}

TEST(CoreConstruction, OpensMigratesAndOwnsTheDatabaseBesideTheConfiguration) {
  TempDir dir;
  Context ctx = Context::Background();
  auto logger = std::make_shared<RecordingLogger>();
  CoreOptions options;
  config::Config cfg = ValidConfig(dir);
  cfg.Metadata.KeepImages = true;
  options.Config = cfg;
  options.Logger = logger;
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  Core& core = **built;

  auto ports = std::dynamic_pointer_cast<db::SQLitePorts>(coreTestAccess::repoOwner(core));
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->DBPath(), dir.File("strev.db"));
  EXPECT_TRUE(api::RepositoryCapabilitiesFrom(ports).Validate());
  EXPECT_TRUE(coreTestAccess::ownsRepo(core));
  EXPECT_TRUE(coreTestAccess::ownsMaintenance(core));
  EXPECT_EQ(coreTestAccess::metadataDefaults(core), cfg.Metadata);
  ASSERT_NE(coreTestAccess::workflow(core), nullptr);
  ASSERT_NE(coreTestAccess::preparedFacts(core), nullptr);
  ASSERT_NE(coreTestAccess::media(core), nullptr);
  ASSERT_NE(coreTestAccess::history(core), nullptr);
  EXPECT_NE(coreTestAccess::history(core)->private_vault, nullptr) << "the vault beside the database";
  EXPECT_NE(coreTestAccess::history(core)->active_inputs, nullptr);
  EXPECT_FALSE(coreTestAccess::searchProviderCandidates(core)) << "the stand-in metadata service cannot search";

  for (const auto& [level, message] : std::vector<std::pair<api::LogLevel, std::string>>{
           {api::LogLevel::kInfo, "core: initializing"},
           {api::LogLevel::kDebug, "core: opening repository"},
           {api::LogLevel::kDebug, "core: cookie encryption sync skipped: web auth helper unavailable"},
           {api::LogLevel::kDebug, "core: cookie migration skipped: web auth helper unavailable"},
           {api::LogLevel::kInfo, "core: initialized services"},
       }) {
    EXPECT_TRUE(LoggedAt(*logger, level, message)) << message;
  }

  auto dvd = core.DVDMenuCapability(ctx);
  ASSERT_FALSE(dvd);
  EXPECT_EQ(dvd.error().message(), "core: DVD menu service unavailable");

  // The first start ran the housekeeping and left the hourly clean-up running; Close stops
  // and joins it and closes the database.
  auto maintenance = coreTestAccess::maintenance(core);
  EXPECT_TRUE(maintenance->startup_complete);
  ASSERT_NE(maintenance->done, nullptr);
  auto done = maintenance->done;
  EXPECT_FALSE(done->Closed());
  ASSERT_TRUE(core.Close());
  EXPECT_TRUE(done->Closed());
}

TEST(CoreConstruction, DrivesTheWorkflowUpToTheMissingMetadataPipeline) {
  TempDir dir;
  Context ctx = Context::Background();
  std::filesystem::create_directories(dir.File("Film.2001"));
  std::ofstream(dir.File("Film.2001/film.mkv")) << std::string(4096, 'v');
  CoreOptions options;
  options.Config = ValidConfig(dir);
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  Core& core = **built;
  auto& engine = *coreTestAccess::workflow(core);

  releaseworkflow::OpenInputRequest open;
  open.Input.SourcePath = dir.File("Film.2001");
  open.IdempotencyKey = "open-1";
  auto opened = engine.OpenInput(ctx, "cli", open);
  ASSERT_TRUE(opened) << opened.error().message();
  auto current = engine.Current(ctx, "cli", opened->WorkflowID);
  ASSERT_TRUE(current) << current.error().message();

  releaseworkflow::PrepareReleaseCommand prepare;
  prepare.WorkflowID = opened->WorkflowID;
  prepare.ExpectedRevision = current->Workflow.Revision;
  prepare.Input.SourcePath = dir.File("Film.2001");
  auto fenced = engine.activeMutationContext(ctx, "cli", opened->WorkflowID);
  ASSERT_TRUE(fenced) << fenced.error().message();
  auto prepared = engine.Execute(*fenced, "cli", prepare);
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().Is(preparedrelease::ErrMetadataPipelineUnavailable)) << prepared.error().message();
  (void)engine.Shutdown(ctx);
  ASSERT_TRUE(core.Close());
}

// A failed construction closes the database it opened and nothing it was given.
TEST(CoreConstruction, AFailedConstructionClosesOnlyWhatItOpened) {
  struct Case {
    std::string name;
    bool inject;       // the test's own database as injected ports
    bool other_owner;  // ... owned by something that is not the SQLite repository
    std::function<void(CoreOptions&)> change;
    std::string want;  // empty: success
    int want_closed;
  };
  auto activation = [](std::string fingerprint) {
    return [fingerprint](CoreOptions& o) {
      o.ConfigActivationEnabled = true;
      o.ConfigActivation.Generation = 3;
      o.ConfigActivation.Fingerprint = api::WorkflowFingerprint(fingerprint);
    };
  };
  const std::vector<Case> cases = {
      {"own database, no evidence collection", false, false,
       [](CoreOptions& o) { o.MetadataService = std::make_shared<BareMetadataService>(); },
       "core: metadata service does not implement canonical evidence collection", 1},
      {"own database, blank activation fingerprint", false, false, activation(""),
       "core: config activation fingerprint is required", 1},
      {"injected database, blank activation fingerprint", true, false, activation(""),
       "core: config activation fingerprint is required", 0},
      {"injected ports of another owner, activation", true, true, activation("fp"),
       "core: config activation generation requires sqlite repository", 0},
      {"injected ports of another owner", true, true, nullptr, "", 0},
      {"own database, success", false, false, nullptr, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Context ctx = Context::Background();
    CoreOptions options;
    options.Config = ValidConfig(dir);
    std::shared_ptr<db::SQLitePorts> injected;
    auto other = std::make_shared<OtherOwner>();
    if (c.inject) {
      injected = OpenPorts(ctx, dir.File("injected.db"));
      ASSERT_NE(injected, nullptr);
      options.Repositories = api::RepositoryCapabilitiesFrom(injected);
      options.RepositoryOwner = c.other_owner ? std::shared_ptr<api::RepositoryOwner>(other) : injected;
    }
    if (c.change) c.change(options);
    std::vector<std::string> closed;  // the database paths of the closed owners
    coreHooks hooks;
    hooks.closeOwner = [&](api::RepositoryOwner& owner) {
      auto* ports = dynamic_cast<db::SQLitePorts*>(&owner);
      closed.push_back(ports != nullptr ? ports->DBPath() : "not sqlite");
    };
    auto maintenance = std::make_shared<RuntimeMaintenance>();
    auto built = newCoreWithHooks(ctx, nullptr, options, maintenance, hooks);
    if (c.want.empty()) {
      ASSERT_TRUE(built) << built.error().message();
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().message(), c.want);
      EXPECT_FALSE(maintenance->startup_complete) << "the next construction repeats the first-start steps";
      EXPECT_EQ(maintenance->done, nullptr);
    }
    ASSERT_EQ(static_cast<int>(closed.size()), c.want_closed);
    if (c.want_closed > 0) EXPECT_EQ(closed[0], dir.File("strev.db"));
    EXPECT_EQ(other->closes, 0);
    if (injected) EXPECT_FALSE(std::filesystem::exists(dir.File("strev.db"))) << "injected ports: no own database";
    if (built) {
      Core& core = **built;
      EXPECT_EQ(coreTestAccess::ownsRepo(core), !c.inject);
      EXPECT_FALSE(coreTestAccess::ownsMaintenance(core));
      // Another owner: no vault (so no expired-artifact clean-up and no loop).
      EXPECT_EQ(coreTestAccess::history(core)->private_vault == nullptr, c.other_owner);
      EXPECT_EQ(maintenance->done == nullptr, c.other_owner);
      ASSERT_TRUE(core.Close());
      EXPECT_EQ(other->closes, 0) << "Close leaves injected repositories open";
      maintenance->Close();
    }
  }
}

TEST(CoreConstruction, OnlyReusePortsInjectedStillOpensTheOwnDatabase) {
  TempDir dir;
  Context ctx = Context::Background();
  auto injected = OpenPorts(ctx, dir.File("injected.db"));
  ASSERT_NE(injected, nullptr);
  api::RepositoryCapabilities::Ports reuse;
  reuse.MediaReuse = injected;
  reuse.DescriptionReuse = injected;
  CoreOptions options;
  options.Config = ValidConfig(dir);
  options.Repositories = api::RepositoryCapabilities(reuse);
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_TRUE(coreTestAccess::ownsRepo(**built));
  EXPECT_NE(coreTestAccess::repoOwner(**built), injected);
  EXPECT_TRUE(std::filesystem::exists(dir.File("strev.db")));
  ASSERT_TRUE((*built)->Close());
}

// Cores that share one maintenance, as the web server's configuration generations do.
TEST(CoreConstruction, ASharedMaintenanceRunsTheFirstStartOnce) {
  TempDir dir;
  auto maintenance = std::make_shared<RuntimeMaintenance>();
  CoreOptions options;
  options.Config = ValidConfig(dir);

  // Cancelling the first construction's context does not stop the loop it started.
  Context first_ctx = Context::Background().WithCancel();
  auto first = NewWithContextAndCoordinator(&first_ctx, nullptr, options, {maintenance});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(coreTestAccess::ownsMaintenance(**first)) << "the caller activates a maintenance it gave";
  EXPECT_TRUE(maintenance->startup_complete);
  auto loop = maintenance->done;
  ASSERT_NE(loop, nullptr);
  first_ctx.Cancel();

  Context ctx = Context::Background();
  options.SkipLegacyCookieMigration = true;
  auto second = NewWithContextAndCoordinator(&ctx, nullptr, options, {maintenance});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(maintenance->done, loop) << "no second loop";
  auto still = loop->Wait(Context::Background().WithTimeout(std::chrono::milliseconds(200)));
  EXPECT_FALSE(still) << "the first loop keeps running";

  // A core closes neither the maintenance it was given nor its loop.
  ASSERT_TRUE((*second)->Close());
  ASSERT_TRUE((*first)->Close());
  EXPECT_FALSE(loop->Closed());
  maintenance->Close();
  EXPECT_TRUE(loop->Closed());
}

// The one maintenance given as an empty record counts as none: the core owns a new one.
TEST(CoreConstruction, AnEmptyMaintenanceCountsAsNone) {
  TempDir dir;
  Context ctx = Context::Background();
  CoreOptions options;
  options.Config = ValidConfig(dir);
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options, {nullptr});
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_TRUE(coreTestAccess::ownsMaintenance(**built));
  ASSERT_NE(coreTestAccess::maintenance(**built), nullptr);
  ASSERT_TRUE((*built)->Close());
}

// A metadata service with every capability, counting what reaches it.
class FullMetadataService final : public MetadataServicePort,
                                  public preparedrelease::EvidencePipeline,
                                  public ProviderCandidateSearch,
                                  public HDRComparisonInspection {
 public:
  Result<preparationstate::State> CollectPreparationEvidence(const Context& ctx,
                                                             const preparationstate::Request& request) override {
    return pipeline.CollectPreparationEvidence(ctx, request);
  }
  Result<api::ProviderSearchResult> SearchProviderCandidates(Context&,
                                                             const api::ProviderSearchRequest& request) override {
    api::ProviderSearchResult result;
    result.Query = "searched:" + request.Query;
    return result;
  }
  Result<api::HDRSourceEvidence> InspectHDRComparison(Context&, const api::ReleaseRef&, std::string_view first,
                                                      std::string_view second) override {
    inspected = std::string(first) + "|" + std::string(second);
    return api::HDRSourceEvidence{.DolbyVision = true};
  }
  preparedrelease::testing::ScriptedPipeline pipeline;
  std::string inspected;
};

// Only the required capability.
class CollectingMetadataService final : public MetadataServicePort, public preparedrelease::EvidencePipeline {
 public:
  Result<preparationstate::State> CollectPreparationEvidence(const Context& ctx,
                                                             const preparationstate::Request& request) override {
    return pipeline.CollectPreparationEvidence(ctx, request);
  }
  preparedrelease::testing::ScriptedPipeline pipeline;
};

TEST(CoreConstruction, AGivenMetadataServiceIsUsedForWhatItOffers) {
  TempDir dir;
  Context ctx = Context::Background();
  std::filesystem::create_directories(dir.File("Film.2001"));
  std::ofstream(dir.File("Film.2001/film.mkv")) << std::string(4096, 'v');

  auto full = std::make_shared<FullMetadataService>();
  CoreOptions options;
  options.Config = ValidConfig(dir);
  options.MetadataService = full;
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  Core& core = **built;
  auto& search = coreTestAccess::searchProviderCandidates(core);
  ASSERT_TRUE(search);
  auto found = search(ctx, api::ProviderSearchRequest{.Query = "film"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Query, "searched:film");
  const auto& inspect = coreTestAccess::workflow(core)->hdrComparisonInspector();
  ASSERT_TRUE(inspect);
  auto evidence = inspect(ctx, api::ReleaseRef{"/m/Film", 1}, "a", "b");
  ASSERT_TRUE(evidence);
  EXPECT_TRUE(evidence->DolbyVision);
  EXPECT_EQ(full->inspected, "a|b");

  // The preparation collects through the given pipeline; the identity resolver of this build
  // then stops it.
  api::PrepareInput input;
  input.SourcePath = dir.File("Film.2001");
  auto prepared = coreTestAccess::preparedFacts(core)->Prepare(ctx, input);
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().Is(preparedrelease::ErrIdentityResolverUnavailable)) << prepared.error().message();
  EXPECT_EQ(full->pipeline.collects.load(), 1);
  ASSERT_TRUE(core.Close());

  // Without the optional capabilities neither is wired.
  TempDir other;
  options.Config = ValidConfig(other);
  options.MetadataService = std::make_shared<CollectingMetadataService>();
  auto bare = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_FALSE(coreTestAccess::searchProviderCandidates(**bare));
  EXPECT_FALSE(coreTestAccess::workflow(**bare)->hdrComparisonInspector());
  ASSERT_TRUE((*bare)->Close());
}

// A DVD-menu service that answers as scripted.
class ScriptedDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(Context&) override {
    if (failure) return *failure;
    return info;
  }
  Result<api::DVDMenuCaptureResult> Capture(Context&, const api::DVDMenuSubject&, int64_t) override {
    return Errorf("not scripted");
  }
  Result<void> Delete(Context&, const api::DVDMenuSubject&, std::string_view) override {
    return Errorf("not scripted");
  }
  api::DVDMenuEngineInfo info;
  std::optional<Error> failure;
};

TEST(CoreConstruction, DVDMenuCapabilityAsksTheGivenService) {
  const Error probe_failed = Error::Sentinel("ffmpeg probe failed");
  TempDir dir;
  Context ctx = Context::Background();
  auto menus = std::make_shared<ScriptedDVDMenus>();
  menus->info.EngineVersion = "2.1";
  menus->info.FFmpegDVDVideo = true;
  CoreOptions options;
  options.Config = ValidConfig(dir);
  options.DVDMenuService = menus;
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  auto info = (*built)->DVDMenuCapability(ctx);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, menus->info);
  menus->failure = probe_failed;
  auto failed = (*built)->DVDMenuCapability(ctx);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "core: ffmpeg probe failed");
  EXPECT_TRUE(failed.error().Is(probe_failed));
  ASSERT_TRUE((*built)->Close());

  // A core assembled without a media module has no DVD-menu service.
  Core empty;
  auto none = empty.DVDMenuCapability(ctx);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "core: DVD menu service not configured");
}

TEST(CoreConstruction, TheEngineServesOnlyItsConfigurationGeneration) {
  TempDir dir;
  Context ctx = Context::Background();
  std::filesystem::create_directories(dir.File("Film.2001"));
  std::ofstream(dir.File("Film.2001/film.mkv")) << std::string(4096, 'v');
  CoreOptions options;
  options.Config = ValidConfig(dir);
  options.ConfigActivationEnabled = true;
  options.ConfigActivation.Generation = 7;
  options.ConfigActivation.Fingerprint = api::WorkflowFingerprint("fp-7");
  auto built = NewWithContextAndCoordinator(&ctx, nullptr, options);
  ASSERT_TRUE(built) << built.error().message();
  releaseworkflow::OpenInputRequest open;
  open.Input.SourcePath = dir.File("Film.2001");
  open.IdempotencyKey = "open-1";
  auto opened = coreTestAccess::workflow(**built)->OpenInput(ctx, "cli", open);
  ASSERT_FALSE(opened) << "the database has not activated generation 7";
  EXPECT_TRUE(opened.error().Is(api::ErrConfigActivationGenerationChanged)) << opened.error().message();
  ASSERT_TRUE((*built)->Close());
}

}  // namespace core_construction_test
}  // namespace strev::core
