// Stored sections laid over the defaults, with the repair report, against a database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/secrets.h"
#include "config/store.h"
#include "configstore/configstore.h"
#include "configstore/ports.h"
#include "test_support.h"

namespace strev::configstore {
namespace repair_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Defaults;
using testing::Rows;
using testing::TempDir;

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.File("db.sqlite");
    repo_ = testing::OpenMigrated(db_path_);
    store_ = std::make_unique<RepositoryConfigStore>(repo_.get());
  }

  // Stores the defaults, then lets `edit` change the stored Trackers tree.
  void StoreDefaultsWithTrackers(const std::function<void(json::Value& trackers)>& edit) {
    config::Config c = Defaults();
    c.MainSettings.DBPath = db_path_;
    ASSERT_TRUE(SaveToRepository(ctx_, c, repo_.get(), db_path_));
    Rows rows(db_path_);
    json::Value trackers = rows.Tree("Trackers");
    edit(trackers);
    rows.Put("Trackers", testing::Text(trackers));
  }

  std::pair<config::Config, config::StoredConfigRepairReport> Load() {
    auto loaded = config::LoadFromDatabaseWithRepairReport(ctx_, store_.get());
    EXPECT_TRUE(loaded) << loaded.error().message();
    if (!loaded) return {};
    return std::move(*loaded);
  }

  static json::Value& Entry(json::Value& trackers, const std::string& name) {
    json::Value& map = trackers.as_object()[2].value;  // DefaultTrackers, PreferredTracker, Trackers
    EXPECT_EQ(trackers.as_object()[2].key, "Trackers");
    for (json::Member& m : map.as_object()) {
      if (m.key == name) return m.value;
    }
    map.Set(name, json::Value::MakeObject());
    return Entry(trackers, name);
  }
  static json::Value Parsed(std::string_view text) { return *json::Parse(text); }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::string db_path_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  std::unique_ptr<RepositoryConfigStore> store_;
};

TEST_F(RepairTest, NothingStoredIsNotFoundForEveryLoad) {
  auto a = config::LoadFromDatabaseWithRepairReport(ctx_, store_.get());
  auto b = config::LoadFromDatabaseWithDefaultBackfill(ctx_, store_.get());
  auto c = config::LoadFromDatabase(ctx_, store_.get());
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  ASSERT_FALSE(c);
  EXPECT_TRUE(a.error().Is(ErrNotFound));
  EXPECT_TRUE(b.error().Is(ErrNotFound));
  EXPECT_TRUE(c.error().Is(ErrNotFound));
  EXPECT_EQ(a.error().message(), "config load from database: not found");
  EXPECT_EQ(config::LoadFromDatabase(ctx_, nullptr).error().message(), "config load: nil repository");
}

struct TrackersCase {
  std::string name;
  std::function<void(json::Value&)> edit;
  std::vector<std::string> removed;
  std::vector<std::string> discarded;
  std::vector<std::string> changed;
  std::function<void(const config::Config&)> check;
};

TEST_F(RepairTest, StoredTrackerSections) {
  const std::vector<TrackersCase> cases = {
      {"retired entry",
       [](json::Value& t) { Entry(t, "thr") = Parsed(R"({"APIKey":"x"})"); },
       {"Trackers.Trackers.thr"},
       {},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_FALSE(c.Trackers.Trackers.contains("thr")); }},
      {"retired default tracker",
       [](json::Value& t) { t.Set("DefaultTrackers", Parsed(R"(["BLU","THR"])")); },
       {"Trackers.DefaultTrackers"},
       {},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_THAT(c.Trackers.DefaultTrackers, ElementsAre("BLU")); }},
      {"current default trackers",
       [](json::Value& t) { t.Set("DefaultTrackers", Parsed(R"(["BLU","ANT"])")); },
       {},
       {},
       {},
       [](const config::Config& c) { EXPECT_THAT(c.Trackers.DefaultTrackers, ElementsAre("BLU", "ANT")); }},
      {"retired preferred tracker",
       [](json::Value& t) { t.Set("PreferredTracker", json::Value::String(" thr ")); },
       {"Trackers.PreferredTracker"},
       {},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_EQ(c.Trackers.PreferredTracker, ""); }},
      {"entry in another letter case",
       [](json::Value& t) {
         json::Object& map = t.as_object()[2].value.as_object();
         std::erase_if(map, [](const json::Member& m) { return m.key == "BLU"; });
         map.push_back({"blu", Parsed(R"({"APIKey":"lower"})")});
       },
       {},
       {},
       {"Trackers"},
       [](const config::Config& c) {
         EXPECT_EQ(c.Trackers.Trackers.at("BLU").APIKey, "lower");
         EXPECT_FALSE(c.Trackers.Trackers.contains("blu"));
       }},
      {"deprecated field",
       [](json::Value& t) { Entry(t, "BLU").Set("url", json::Value::String("https://old")); },
       {"Trackers.Trackers.BLU.url"},
       {},
       {"Trackers"},
       nullptr},
      {"tracker map of the wrong shape",
       [](json::Value& t) {
         t.Set("Trackers", json::Value::String("oops"));
         t.Set("PreferredTracker", json::Value::String("THR"));
       },
       {"Trackers.PreferredTracker"},
       {"Trackers.Trackers"},
       {},  // changed, but a section holding a misfit value is never written back
       [](const config::Config& c) { EXPECT_TRUE(c.Trackers.Trackers.contains("BLU")); }},
      {"unknown fields survive",
       [](json::Value& t) {
         Entry(t, "BLU").Set("Custom", json::Value::Int(1));
         Entry(t, "MYSITE") = Parsed(R"({"APIKey":"m","Extra":{"a":[1,2]}})");
       },
       {},
       {},
       {},
       [](const config::Config& c) {
         EXPECT_EQ(c.Trackers.Trackers.at("BLU").Unknown->at("Custom"), json::Value::Int(1));
         EXPECT_EQ(c.Trackers.Trackers.at("MYSITE").APIKey, "m");
         EXPECT_TRUE(c.Trackers.Trackers.at("MYSITE").Unknown->contains("Extra"));
       }},
      {"alias of an allowed field",
       [](json::Value& t) {
         json::Value& ptp = Entry(t, "PTP");
         std::erase_if(ptp.as_object(), [](const json::Member& m) { return m.key == "ApiKey"; });
         ptp.Set("APIKey", json::Value::String("ptp-key"));
       },
       {},
       {},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_EQ(c.Trackers.Trackers.at("PTP").PTPAPIKey, "ptp-key"); }},
      // An empty allowed field never wipes the credential its alias holds.
      {"empty allowed field beside a filled alias",
       [](json::Value& t) { Entry(t, "PTP").Set("APIKey", json::Value::String("ptp-key")); },
       {},
       {"Trackers.Trackers.PTP.ApiKey"},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_EQ(c.Trackers.Trackers.at("PTP").PTPAPIKey, "ptp-key"); }},
      {"both filled: the allowed one wins",
       [](json::Value& t) {
         Entry(t, "PTP").Set("APIKey", json::Value::String("alias"));
         Entry(t, "PTP").Set("ApiKey", json::Value::String("allowed"));
       },
       {},
       {"Trackers.Trackers.PTP.APIKey"},
       {"Trackers"},
       [](const config::Config& c) {
         EXPECT_EQ(c.Trackers.Trackers.at("PTP").PTPAPIKey, "allowed");
         EXPECT_EQ(c.Trackers.Trackers.at("PTP").APIKey, "");
       }},
      {"empty alias after a filled field of another tracker",
       [](json::Value& t) { Entry(t, "MYSITE") = Parsed(R"({"APIKey":"site-key","apikey":""})"); },
       {},
       {"Trackers.Trackers.MYSITE.apikey"},
       {"Trackers"},
       [](const config::Config& c) { EXPECT_EQ(c.Trackers.Trackers.at("MYSITE").APIKey, "site-key"); }},
      // A model field that a default tracker's entry does not list, and that has no allowed
      // alias there, is the user's own setting.
      {"non-listed field without an allowed alias",
       [](json::Value& t) {
         Entry(t, "BT").Set("APIKey", json::Value::String("bt-key"));
         Entry(t, "BLU").Set("ModQ", json::Value::Bool(true));
       },
       {},
       {},
       {},
       [](const config::Config& c) {
         EXPECT_EQ(c.Trackers.Trackers.at("BT").APIKey, "bt-key");
         EXPECT_TRUE(c.Trackers.Trackers.at("BLU").ModQ);
       }},
  };
  for (const TrackersCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    db_path_ = dir.File("db.sqlite");
    repo_ = testing::OpenMigrated(db_path_);
    store_ = std::make_unique<RepositoryConfigStore>(repo_.get());
    StoreDefaultsWithTrackers(c.edit);
    auto [config, report] = Load();
    EXPECT_EQ(report.RemovedPaths, c.removed);
    std::vector<std::string> discarded = report.DiscardedPaths;
    std::sort(discarded.begin(), discarded.end());
    EXPECT_EQ(discarded, c.discarded);
    EXPECT_EQ(report.ChangedRootSections, c.changed);
    EXPECT_EQ(report.Repaired, !c.removed.empty() || !c.discarded.empty() || !c.changed.empty());
    if (c.check) c.check(config);
  }
}

TEST_F(RepairTest, KeysThatFoldTogetherAreRefused) {
  StoreDefaultsWithTrackers([](json::Value& t) {
    Entry(t, "ABC") = Parsed(R"({"APIKey":"1"})");
    Entry(t, "abc") = Parsed(R"({"APIKey":"2"})");
  });
  auto loaded = config::LoadFromDatabaseWithRepairReport(ctx_, store_.get());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            R"(config load from database: merge stored config: duplicate folded config keys "ABC" and "abc" at "Trackers.Trackers")");
}

TEST_F(RepairTest, OtherSections) {
  config::Config c = Defaults();
  c.MainSettings.DBPath = db_path_;
  ASSERT_TRUE(SaveToRepository(ctx_, c, repo_.get(), db_path_));
  Rows rows(db_path_);

  // A section holding a text keeps the defaults and is not written back.
  rows.Put("MainSettings", R"("not an object")");
  rows.Put("log_exclusions", R"(["noise"])");
  rows.Put("Logging", R"({"Level":"debug","Retired":true})");  // a key the model no longer has
  rows.Delete("Metadata");
  auto [config, report] = Load();
  EXPECT_TRUE(report.Repaired);
  EXPECT_THAT(report.DiscardedPaths, ElementsAre("MainSettings"));
  EXPECT_THAT(report.RemovedPaths, IsEmpty());
  // Missing keys of Logging and the missing Metadata section are backfilled.
  EXPECT_THAT(report.ChangedRootSections, ElementsAre("Logging", "Metadata"));
  EXPECT_EQ(config.MainSettings, Defaults().MainSettings);
  EXPECT_EQ(config.Logging.Level, "debug");
  EXPECT_EQ(config.Logging.MaxFiles, Defaults().Logging.MaxFiles);
  EXPECT_EQ(config.Metadata, Defaults().Metadata);
}

TEST_F(RepairTest, StoredTorrentClientsAloneCount) {
  config::Config c = Defaults();
  c.TorrentClients["mine"].QbitURL = "http://127.0.0.1:8080";
  ASSERT_TRUE(SaveToRepository(ctx_, c, repo_.get(), db_path_));
  auto [with_clients, report] = Load();
  ASSERT_EQ(with_clients.TorrentClients.size(), 1u);
  EXPECT_EQ(with_clients.TorrentClients.at("mine").QbitURL, "http://127.0.0.1:8080");
  EXPECT_FALSE(report.Repaired);

  Rows(db_path_).Delete("TorrentClients");
  auto [without, report2] = Load();
  EXPECT_TRUE(without.TorrentClients.empty());
  EXPECT_TRUE(report2.Repaired);
  EXPECT_THAT(report2.ChangedRootSections, ElementsAre("TorrentClients"));
}

TEST_F(RepairTest, SecretsOpenWithTheRepositorysKeyMaterial) {
  // The configuration names another database than the one it is stored in; the key
  // material lies beside the database that holds it.
  testing::WriteWebAuth(db_path_);
  config::Config c = Defaults();
  c.MainSettings.DBPath = dir_.File("elsewhere/other.sqlite");
  c.Trackers.Trackers["BLU"].APIKey = "blu-secret";
  config::Config sealing = c;
  sealing.MainSettings.DBPath = db_path_;
  auto sealed = config::EncryptConfigSecrets(sealing);
  ASSERT_TRUE(sealed);
  sealed->MainSettings.DBPath = c.MainSettings.DBPath;
  ASSERT_TRUE(store_->sections().SaveFullConfigWithPreSave(ctx_, *sealed, nullptr));

  auto [config, report] = Load();
  EXPECT_EQ(config.Trackers.Trackers.at("BLU").APIKey, "blu-secret");
  EXPECT_EQ(config.MainSettings.DBPath, c.MainSettings.DBPath);

  // Without any material the failure names both attempts.
  std::filesystem::remove(dir_.File("web-auth.json"));
  auto failed = config::LoadFromDatabase(ctx_, store_.get());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(HasPrefix(failed.error().message(), "config load from database: decrypt secrets: "));
  EXPECT_NE(failed.error().message().find("\nruntime db path decrypt retry: "), std::string::npos)
      << failed.error().message();
}

}  // namespace repair_test
}  // namespace strev::configstore
