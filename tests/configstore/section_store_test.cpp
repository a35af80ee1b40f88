// A whole configuration saved through the start-up store's transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/secrets.h"
#include "configstore/configstore.h"
#include "configstore/cookie_key.h"
#include "configstore/ports.h"
#include "test_support.h"

namespace strev::configstore {
namespace section_store_test {

using ::testing::ElementsAre;
using testing::Defaults;
using testing::Rows;
using testing::TempDir;

class FullSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.File("db.sqlite");
    repo_ = testing::OpenMigrated(db_path_);
    config_ = Defaults();
    config_.MainSettings.DBPath = db_path_;
  }
  void TearDown() override { SetCookieKeyInitializer(nullptr); }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::string db_path_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  config::Config config_;
};

TEST_F(FullSaveTest, WritesTheTwelveSectionsInOrderWithOneTime) {
  Rows rows(db_path_);
  rows.Put("cookies_encryption_auth_state", R"({"fingerprint":"abc"})");
  rows.Put("cookies_encryption_salt", R"("00ff")");

  ASSERT_TRUE(SaveToRepository(ctx_, config_, repo_.get(), db_path_));
  EXPECT_THAT(rows.SectionsInWriteOrder(),
              ElementsAre("cookies_encryption_auth_state", "cookies_encryption_salt", "ArrIntegration", "ClientSetup",
                          "Description", "ImageHosting", "Logging", "MainSettings", "Metadata", "PostUpload",
                          "ScreenshotHandling", "TorrentClients", "TorrentCreation", "Trackers"));
  const std::string stamp = rows.UpdatedAt("ArrIntegration");
  for (const std::string& section : config::ConfigSectionNames()) EXPECT_EQ(rows.UpdatedAt(section), stamp) << section;
  EXPECT_EQ(rows.UpdatedAt("cookies_encryption_salt"), "fixture");
  EXPECT_EQ(*rows.Data("cookies_encryption_auth_state"), R"({"fingerprint":"abc"})");

  // Members in ascending key order, compact, and numbers written through doubles.
  EXPECT_EQ(*rows.Data("Logging"), R"({"FileEnabled":false,"Level":"info","MaxFiles":3,"MaxTotalSizeMB":20})");
  EXPECT_NE(rows.Data("ScreenshotHandling")->find(R"("Desat":10,)"), std::string::npos);

  // What was saved loads back as it was.
  RepositoryConfigStore store(repo_.get());
  auto loaded = config::LoadFromDatabaseWithRepairReport(ctx_, &store);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->first, config_);
  EXPECT_EQ(loaded->second, config::StoredConfigRepairReport{});
}

TEST_F(FullSaveTest, AFailingPreSaveStepLeavesEveryRowAsItWas) {
  ASSERT_TRUE(SaveToRepository(ctx_, config_, repo_.get(), db_path_));
  Rows rows(db_path_);
  const std::string before = *rows.Data("ScreenshotHandling");

  config::Config changed = config_;
  changed.ScreenshotHandling.Screens = 11;
  auto failed = SaveToRepositoryWithPreSave(ctx_, changed, repo_.get(), db_path_,
                                            [](const Context& ctx, db::Conn& tx, std::string_view) -> Result<void> {
                                              TRY(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('hook', '1', 't')"));
                                              return Error::New("boom");
                                            });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "config save to database: config pre-save: boom");
  EXPECT_EQ(*rows.Data("ScreenshotHandling"), before);
  EXPECT_FALSE(rows.Data("hook").has_value());

  EXPECT_EQ(SaveToRepository(ctx_, config_, nullptr, db_path_).error().message(), "config save: nil repository");
}

TEST_F(FullSaveTest, CookieKeyIsSynchronisedInsideTheSave) {
  // Without key material the hook runs with an empty key.
  std::string seen = "unset";
  auto hook = [&](const Context&, db::Conn&, std::string_view key) -> Result<void> {
    seen = std::string(key);
    return Ok();
  };
  ASSERT_TRUE(SaveToRepositoryWithPreSave(ctx_, config_, repo_.get(), db_path_, hook));
  EXPECT_EQ(seen, "");

  // An installed initializer writes through the same transaction and hands its key on.
  SetCookieKeyInitializer([](const Context& ctx, db::Conn& tx, std::string_view path) -> Result<std::string> {
    TRY(tx.Exec(ctx, "INSERT OR REPLACE INTO config_settings VALUES ('cookies_encryption_salt', '\"aa\"', 't')"));
    return std::string("key-for-") + std::string(path);
  });
  ASSERT_TRUE(SaveToRepositoryWithPreSave(ctx_, config_, repo_.get(), db_path_, hook));
  EXPECT_EQ(seen, "key-for-" + db_path_);
  Rows rows(db_path_);
  EXPECT_EQ(*rows.Data("cookies_encryption_salt"), R"("aa")");

  // Its own failures abort the save; nothing it wrote survives.
  rows.Delete("cookies_encryption_salt");
  SetCookieKeyInitializer([](const Context& ctx, db::Conn& tx, std::string_view) -> Result<std::string> {
    TRY(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('cookies_encryption_salt', '\"bb\"', 't')"));
    return Error::New("re-encrypt failed");
  });
  config::Config changed = config_;
  changed.Logging.Level = "debug";
  auto failed = SaveToRepository(ctx_, changed, repo_.get(), db_path_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "config save to database: cookie encryption sync before config save: sync cookie encryption with auth: "
            "re-encrypt failed");
  EXPECT_FALSE(rows.Data("cookies_encryption_salt").has_value());
  EXPECT_EQ(rows.Tree("Logging").Find("Level")->as_string(), "info");

  // The unavailable sentinel, however wrapped, means "no material".
  SetCookieKeyInitializer([](const Context&, db::Conn&, std::string_view) -> Result<std::string> {
    return Wrap(ErrCookieAuthHelperUnavailable, "cookies");
  });
  ASSERT_TRUE(SaveToRepositoryWithPreSave(ctx_, changed, repo_.get(), db_path_, hook));
  EXPECT_EQ(seen, "");
}

TEST_F(FullSaveTest, SecretsAreSealedWhenKeyMaterialExists) {
  testing::WriteWebAuth(db_path_);
  config_.MainSettings.TMDBAPI = "tmdb-secret";
  ASSERT_TRUE(SaveToRepository(ctx_, config_, repo_.get(), db_path_));
  Rows rows(db_path_);
  const std::string stored = *rows.Data("MainSettings");
  EXPECT_EQ(stored.find("tmdb-secret"), std::string::npos);
  EXPECT_NE(stored.find("strev-enc:v1:"), std::string::npos);
  EXPECT_EQ(config_.MainSettings.TMDBAPI, "tmdb-secret");  // the caller's configuration is untouched

  RepositoryConfigStore store(repo_.get());
  auto loaded = config::LoadFromDatabase(ctx_, &store);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->MainSettings.TMDBAPI, "tmdb-secret");
}

}  // namespace section_store_test
}  // namespace strev::configstore
