// Saving chosen sections into a database file: what stored values survive, and that a
// concurrent save is never lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/strings.h"
#include "config/store.h"
#include "configstore/configstore.h"
#include "configstore/ports.h"
#include "test_support.h"

namespace strev::configstore {
namespace save_sections_test {

using testing::Defaults;
using testing::Rows;
using testing::TempDir;

class SaveSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.File("db.sqlite");
    repo_ = testing::OpenMigrated(db_path_);
    store_ = std::make_unique<RepositoryConfigStore>(repo_.get());
    config_ = Defaults();
    config_.MainSettings.DBPath = db_path_;
    ASSERT_TRUE(SaveToRepository(ctx_, config_, repo_.get(), db_path_));
  }

  json::Value StoredEntry(const std::string& name) {
    json::Value trackers = Rows(db_path_).Tree("Trackers");
    const json::Value* entry = trackers.Find("Trackers")->Find(name);
    return entry ? *entry : json::Value();
  }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::string db_path_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  std::unique_ptr<RepositoryConfigStore> store_;
  config::Config config_;
};

TEST_F(SaveSectionsTest, StoredEntriesAndUnknownKeysSurvive) {
  Rows rows(db_path_);
  json::Value trackers = rows.Tree("Trackers");
  json::Value& map = trackers.as_object()[2].value;
  map.Set("GONE", *json::Parse(R"({"APIKey":"g","url":"https://old","Extra":{"deep":1}})"));
  map.Set("THR", *json::Parse(R"({"APIKey":"t"})"));
  json::Value blu = *map.Find("BLU");
  blu.Set("Custom", json::Value::String("kept"));
  map.Set("BLU", blu);
  json::Value ptp = *map.Find("PTP");
  ptp.Set("APIKey", json::Value::String("redundant"));
  ptp.Set("ApiKey", json::Value::String("allowed"));
  map.Set("PTP", ptp);
  rows.Put("Trackers", testing::Text(trackers));
  rows.Put("Logging", R"({"Level":"info","FileEnabled":false,"MaxTotalSizeMB":20,"MaxFiles":3,"Retired":{"x":1}})");

  config::Config next = config_;
  next.Trackers.Trackers["PTP"].PTPAPIKey = "new-ptp";
  next.Logging.Level = "debug";
  ASSERT_TRUE(config::SaveSectionsToDatabase(ctx_, next, {"trackers", "logging"}, store_.get()));

  EXPECT_EQ(testing::Text(StoredEntry("GONE")), R"({"APIKey":"g","Extra":{"deep":1}})");
  EXPECT_TRUE(StoredEntry("THR").is_null());
  EXPECT_EQ(StoredEntry("BLU").Find("Custom")->as_string(), "kept");
  EXPECT_EQ(StoredEntry("PTP").Find("ApiKey")->as_string(), "new-ptp");
  EXPECT_EQ(StoredEntry("PTP").Find("APIKey"), nullptr);
  json::Value logging = rows.Tree("Logging");
  EXPECT_EQ(logging.Find("Level")->as_string(), "debug");
  EXPECT_EQ(testing::Text(*logging.Find("Retired")), R"({"x":1})");
}

TEST_F(SaveSectionsTest, ASettingOnADefaultTrackerSurvivesSaveAndLoad) {
  config::Config next = config_;
  next.Trackers.Trackers["BLU"].ModQ = true;
  next.Trackers.Trackers["BT"].APIKey = "bt-key";
  ASSERT_TRUE(config::SaveSectionsToDatabase(ctx_, next, {"Trackers"}, store_.get()));
  auto loaded = config::LoadFromDatabaseWithRepairReport(ctx_, store_.get());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->first.Trackers.Trackers.at("BLU").ModQ);
  EXPECT_EQ(loaded->first.Trackers.Trackers.at("BT").APIKey, "bt-key");
  EXPECT_FALSE(loaded->second.Repaired);
}

// Each writer process saves its own tracker entries one save at a time, each save holding
// only the entry it adds; every entry of both writers must be stored at the end.
int RunWriter(const std::string& db_path, int writer, int saves) {
  const Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, db_path);
  if (!repo) return 10;
  RepositoryConfigStore store(repo->get());
  config::Config base = Defaults();
  base.MainSettings.DBPath = db_path;
  for (int i = 0; i < saves; ++i) {
    config::Config next = base;
    next.Trackers.Trackers.clear();
    next.Trackers.Trackers[fmt::format("W{}_{}", writer, i)].APIKey = "k";
    if (auto saved = config::SaveSectionsToDatabase(ctx, next, {"Trackers"}, &store); !saved) {
      std::fprintf(stderr, "writer %d: %s\n", writer, saved.error().message().c_str());
      return 11;
    }
  }
  return 0;
}

TEST_F(SaveSectionsTest, ConcurrentSavesFromTwoProcessesAreNeverLost) {
  constexpr int kSaves = 40;
  ASSERT_TRUE(repo_->Close());
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(RunWriter(db_path_, writer, kSaves));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  json::Value trackers = Rows(db_path_).Tree("Trackers");
  const json::Value* map = trackers.Find("Trackers");
  std::vector<std::string> lost;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kSaves; ++i) {
      const std::string name = fmt::format("W{}_{}", writer, i);
      if (map->Find(name) == nullptr) lost.push_back(name);
    }
  }
  EXPECT_TRUE(lost.empty()) << "lost entries: " << Join(lost, " ");
  EXPECT_NE(map->Find("BLU"), nullptr);  // the stored default entries were kept as well
}

}  // namespace save_sections_test
}  // namespace strev::configstore
