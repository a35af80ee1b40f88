// The pieces the core wires into the engine: the configuration's metadata switches on every
// preparation, and the legacy cookie migration with its skipped steps.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cookie_migration.h"
#include "core/core_preparer.h"
#include "pathing/temp_tree.h"
#include "preparedrelease/run_fixture.h"
#include "services/db/repository.h"
#include "services/db/test_support.h"
#include "services/db/upload_history_store.h"
#include "trackers/asset_provenance.h"
#include "trackers/impl/catalogue.h"

namespace strev::core {
namespace core_wiring_test {

using db::testing::RecordingLogger;
using db::testing::TempDir;

TEST(MetadataDefaults, SwitchOnNeverOffAndLeaveTheCallersRecord) {
  struct Case {
    std::string name;
    config::MetadataConfig defaults;
    bool skip, keep, only;  // the request's own values
    bool want_skip, want_keep, want_only;
  };
  auto section = [](bool skip, bool keep, bool only) {
    config::MetadataConfig m;
    m.SkipAutoTorrent = skip;
    m.KeepImages = keep;
    m.OnlyID = only;
    return m;
  };
  const std::vector<Case> cases = {
      {"all off leaves the request", section(false, false, false), false, false, false, false, false, false},
      {"skip_auto_torrent", section(true, false, false), false, false, false, true, false, false},
      {"keep_images", section(false, true, false), false, false, false, false, true, false},
      {"only_id", section(false, false, true), false, false, false, false, false, true},
      {"all on", section(true, true, true), false, false, false, true, true, true},
      {"request keeps its own switches", section(false, false, false), true, true, true, true, true, true},
      {"request adds to the defaults", section(true, false, false), false, true, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::PrepareInput input;
    input.SourcePath = "/media/Film";
    input.Search.Skip = c.skip;
    input.Policy.KeepImages = c.keep;
    input.Policy.OnlyID = c.only;
    const api::PrepareInput before = input;
    api::PrepareInput out = applyMetadataDefaults(c.defaults, input);
    EXPECT_EQ(out.Search.Skip, c.want_skip);
    EXPECT_EQ(out.Policy.KeepImages, c.want_keep);
    EXPECT_EQ(out.Policy.OnlyID, c.want_only);
    EXPECT_EQ(out.SourcePath, "/media/Film");
    EXPECT_EQ(input.Search.Skip, before.Search.Skip);
    EXPECT_EQ(input.Policy.KeepImages, before.Policy.KeepImages);
    EXPECT_EQ(input.Policy.OnlyID, before.Policy.OnlyID);
  }
}

inline const Error ErrCookieStoreLocked = Error::Sentinel("cookie store locked");

class CookieMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = db::OpenContext(ctx_, dir_.File("strev.db"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
  }
  Context ctx_ = Context::Background();
  TempDir dir_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  RecordingLogger logger_;
};

TEST_F(CookieMigration, HelperUnavailableSkipsEachStepOthersFail) {
  using Op = Result<void>;
  struct Case {
    std::string name;
    std::optional<Error> sync, migrate;
    std::string want;  // empty: success
    bool want_migrate_called;
    std::vector<std::string> want_debug;
  };
  const std::string sync_skipped = "core: cookie encryption sync skipped: web auth helper unavailable";
  const std::string migration_skipped = "core: cookie migration skipped: web auth helper unavailable";
  const std::vector<Case> cases = {
      {"both succeed", std::nullopt, std::nullopt, "", true, {}},
      {"both unavailable", ErrCookieEncryptionAuthHelperUnavailable, ErrCookieEncryptionAuthHelperUnavailable, "",
       true, {sync_skipped, migration_skipped}},
      {"unavailable deep in the chain", Wrap(Wrap(ErrCookieEncryptionAuthHelperUnavailable, "web auth"), "load"),
       std::nullopt, "", true, {sync_skipped}},
      {"sync fails", ErrCookieStoreLocked, std::nullopt, "cookies encryption sync: cookie store locked", false, {}},
      {"migration fails", std::nullopt, ErrCookieStoreLocked, "cookies migration: cookie store locked", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    bool migrate_called = false;
    std::string seen_dir;
    cookieMigrationOps ops;
    ops.syncEncryption = [&](Context&, db::SQLiteRepository&, std::string_view) -> Op {
      if (c.sync) return *c.sync;
      return {};
    };
    ops.ensureMigration = [&](Context&, db::SQLiteRepository&, std::string_view, std::string_view dir,
                              api::Logger&) -> Op {
      migrate_called = true;
      seen_dir = dir;
      if (c.migrate) return *c.migrate;
      return {};
    };
    auto r = migrateLegacyCookies(ctx_, repo_.get(), dir_.File("strev.db"), logger, ops);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.want);
      EXPECT_TRUE(r.error().Is(ErrCookieStoreLocked));
    }
    EXPECT_EQ(migrate_called, c.want_migrate_called);
    if (migrate_called) EXPECT_EQ(std::filesystem::path(seen_dir), std::filesystem::path(dir_.File("cookies")));
    std::vector<std::string> debug;
    for (const auto& line : logger.Lines()) {
      if (line.level == api::LogLevel::kDebug) debug.push_back(line.message);
    }
    EXPECT_EQ(debug, c.want_debug);
  }
}

TEST_F(CookieMigration, NeedsADatabaseAndTheBuildsOperationsOnlySkip) {
  auto none = migrateLegacyCookies(ctx_, nullptr, dir_.File("strev.db"), logger_, unavailableCookieMigrationOps());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "database connection is required for cookie migration");

  auto skipped = migrateLegacyCookies(ctx_, repo_.get(), dir_.File("strev.db"), logger_, unavailableCookieMigrationOps());
  EXPECT_TRUE(skipped) << skipped.error().message();
}

// A published release whose source has tracker records stored beside it.
class ReleaseDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = tree_.MakeDir("Film");
    tree_.WriteFile("Film/film.mkv", "video");
    auto repo = db::OpenContext(ctx_, tree_.Path("db.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    run_ = std::make_unique<preparedrelease::testing::RunModule>(*repo_);
    trackers_ = std::make_unique<db::UploadHistoryStore>(repo_.get());
    registry_ = trackers::impl::NewRegistry().value();
    api::PrepareInput input;
    input.SourcePath = source_;
    auto prepared = run_->module->Prepare(ctx_, input);
    ASSERT_TRUE(prepared) << prepared.error().message();
    ref_ = api::ReleaseRef{source_, prepared->Release.Generation};
  }
  api::TrackerMetadata Record(std::string tracker, std::vector<std::string> images, std::string description) {
    api::TrackerMetadata r;
    r.SourcePath = source_;
    r.Tracker = std::move(tracker);
    r.TrackerID = "77";
    r.Description = std::move(description);
    r.ImageURLs = std::move(images);
    return r;
  }
  Result<api::PreparedReleaseDisplay> Display(const api::ReleaseRef& ref) {
    return workflowReleaseDisplay(ctx_, *run_->module, *trackers_, registry_.get(), &logger_, ref);
  }

  Context ctx_ = Context::Background();
  strev::testing::TempTree tree_;
  std::string source_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  std::unique_ptr<preparedrelease::testing::RunModule> run_;
  std::unique_ptr<db::UploadHistoryStore> trackers_;
  std::shared_ptr<trackers::Registry> registry_;
  RecordingLogger logger_;
  api::ReleaseRef ref_;
};

TEST_F(ReleaseDisplay, NoStoredTrackerDataIsAnEmptyList) {
  auto d = Display(ref_);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->TrackerData.empty());
  auto plain = run_->module->ResolveDisplay(ctx_, ref_);
  ASSERT_TRUE(plain);
  EXPECT_EQ(d->ReleaseName, plain->ReleaseName);
}

TEST_F(ReleaseDisplay, StoredImagesOnlyWithProvenanceAndNeverComparisons) {
  const std::string shot = "https://img.example/shot.png", cmp = "https://img.example/cmp.png";
  const std::string comparison = "[img]" + shot + "[/img][comparison=Source, Encode]" + cmp + "[/comparison]";
  // BLU needs provenance: its images count only once a timestamp is stored under the record's
  // key. HDB does not, but its comparison images are never offered as screenshots.
  api::TrackerMetadata blu = Record("BLU", {shot, cmp}, comparison);
  api::TrackerMetadata aither = Record("AITHER", {shot}, "[img]" + shot + "[/img]");
  api::TrackerMetadata hdb = Record("HDB", {shot, cmp}, comparison);
  for (const auto& r : {blu, aither, hdb}) ASSERT_TRUE(trackers_->SaveTrackerMetadata(ctx_, r));
  ASSERT_TRUE(trackers_->SaveTrackerTimestamp(ctx_, {trackers::TrackerAssetProvenanceKey(blu), Time::Now()}));

  auto d = Display(ref_);
  ASSERT_TRUE(d) << d.error().message();
  std::map<std::string, std::vector<std::string>> images;
  for (const auto& p : d->TrackerData) images[p.Tracker] = p.ImageURLs;
  const std::map<std::string, std::vector<std::string>> want = {
      {"AITHER", {}},           // unproved: withheld
      {"BLU", {shot, cmp}},     // proved: every image, the provenance decided
      {"HDB", {shot}},          // comparison image left out
  };
  EXPECT_EQ(images, want);
}

TEST_F(ReleaseDisplay, FailuresNameTheirStep) {
  auto stale = Display(api::ReleaseRef{source_, ref_.Generation + 1});
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().message().starts_with("workflow resolve prepared release display: ")) << stale.error().message();

  ASSERT_TRUE(repo_->Close());
  auto closed = workflowReleaseDisplay(ctx_, *run_->module, *trackers_, registry_.get(), &logger_, ref_);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message().starts_with("workflow display tracker data: ")) << closed.error().message();
}

}  // namespace core_wiring_test
}  // namespace strev::core
