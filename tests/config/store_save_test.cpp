// The section-saving rules that depend only on which ports a repository offers. The rules
// that need stored data are proven against a real database in the configstore tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/secrets.h"
#include "config/store.h"

namespace strev::config {
namespace store_save_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Records single-section writes; offers no batch save.
class SingleSectionRepo : public ConfigSectionSaver, public ConfigSectionLoader, public DatabasePathProvider {
 public:
  Result<void> SaveConfigSection(const Context&, const std::string& name, const json::Value& value) override {
    saved[name] = value;
    return Ok();
  }
  Result<json::Value> LoadConfigSection(const Context&, const std::string& name) override {
    auto it = saved.find(name);
    if (it == saved.end()) return ErrNotFound;
    return it->second;
  }
  std::string DBPath() const override { return db_path; }

  std::map<std::string, json::Value> saved;
  std::string db_path;
};

// Records batch writes; nothing is stored before.
class BatchRepo : public SingleSectionRepo, public ConfigSectionsSaver {
 public:
  Result<void> SaveConfigSections(const Context&, const std::map<std::string, json::Value>& sections,
                                  const StoredSectionsMerge& merge) override {
    std::map<std::string, json::Value> values = sections;
    if (merge) TRY(merge(stored_result, values));
    ++batches;
    for (auto& [name, value] : values) saved[name] = value;
    return Ok();
  }
  int batches = 0;
  Result<json::Value> stored_result = ErrNotFound;
};

class StoreSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("strev-store-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    config_ = *LoadEmbeddedDefaultConfig();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Keys(const std::map<std::string, json::Value>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
  }

  const Context ctx_ = Context::Background();
  fs::path dir_;
  Config config_;
};

TEST_F(StoreSaveTest, NamesAreCleanedAndResolvedThroughAliases) {
  BatchRepo repo;
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, config_, {" trackers ", "Trackers", "", "  "}, &repo));
  EXPECT_EQ(repo.batches, 1);
  EXPECT_THAT(Keys(repo.saved), ElementsAre("Trackers"));

  BatchRepo none;
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, config_, {}, &none));
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, config_, {" "}, &none));
  EXPECT_EQ(none.batches, 0);

  BatchRepo unknown;
  auto refused = SaveSectionsToDatabase(ctx_, config_, {"Logging", "main"}, &unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(config save sections to database: unknown section "main")");
  EXPECT_TRUE(unknown.saved.empty());

  EXPECT_EQ(SaveSectionsToDatabase(ctx_, config_, {"Logging"}, nullptr).error().message(),
            "config save sections: nil repository");
}

TEST_F(StoreSaveTest, EveryAliasNamesItsSection) {
  const std::pair<const char*, const char*> aliases[] = {
      {"main_settings", "MainSettings"},       {"image_hosting", "ImageHosting"},
      {"metadata", "Metadata"},                {"screenshot_handling", "ScreenshotHandling"},
      {"description_settings", "Description"}, {"client_setup", "ClientSetup"},
      {"arr_integration", "ArrIntegration"},   {"torrent_creation", "TorrentCreation"},
      {"post_upload", "PostUpload"},           {"logging", "Logging"},
      {"trackers", "Trackers"},                {"torrent_clients", "TorrentClients"}};
  for (const auto& [yaml, json_name] : aliases) {
    EXPECT_EQ(CanonicalConfigSectionName(yaml), json_name);
    EXPECT_EQ(CanonicalConfigSectionName(json_name), json_name);
  }
  EXPECT_EQ(CanonicalConfigSectionName("MAIN_SETTINGS"), "");
  EXPECT_EQ(CanonicalConfigSectionName("secretReencryptionRequired"), "");
  for (const std::string& section : ConfigSectionNames()) EXPECT_EQ(CanonicalConfigSectionName(section), section);
}

TEST_F(StoreSaveTest, RepositoryWithoutBatchSaveWritesOneSectionOnly) {
  SingleSectionRepo repo;
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, config_, {"logging"}, &repo));
  EXPECT_THAT(Keys(repo.saved), ElementsAre("Logging"));

  SingleSectionRepo two;
  auto refused = SaveSectionsToDatabase(ctx_, config_, {"Logging", "Metadata"}, &two);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "config save sections to database: repository requires batch section save for multiple sections");
  EXPECT_TRUE(two.saved.empty());
}

TEST_F(StoreSaveTest, OnlyTheSavedSectionsSecretsAreSealed) {
  std::ofstream(dir_ / "web-auth.json")
      << R"({"username":"admin","password_hash":"$argon2id$x","encryption_key_seed":"seed"})";
  BatchRepo repo;
  repo.db_path = (dir_ / "db.sqlite").string();  // the key material lies beside the repository's database
  config_.MainSettings.DBPath = "/elsewhere/db.sqlite";
  config_.Trackers.Trackers["BLU"].APIKey = "blu-secret";
  config_.MainSettings.TMDBAPI = "strev-enc:v1:not-a-real-envelope";  // sealed elsewhere: not touched

  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, config_, {"Trackers"}, &repo));
  EXPECT_THAT(Keys(repo.saved), ElementsAre("Trackers"));
  const json::Value* key = repo.saved["Trackers"].Find("Trackers")->Find("BLU")->Find("APIKey");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(isSecretEnvelope(key->as_string()));

  // The envelope opens with the material beside the repository's database.
  Config probe;
  probe.MainSettings.DBPath = repo.db_path;
  probe.Trackers.Trackers["BLU"].APIKey = key->as_string();
  auto opened = DecryptConfigSecrets(probe);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->Trackers.Trackers["BLU"].APIKey, "blu-secret");
}

TEST_F(StoreSaveTest, StoredReadFailuresStopTheBatch) {
  BatchRepo repo;
  repo.stored_result = Error::New("disk on fire");
  auto failed = SaveSectionsToDatabase(ctx_, config_, {"Logging"}, &repo);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "config save sections to database: preserve stored fields: load stored sections: disk on fire");
  EXPECT_TRUE(repo.saved.empty());

  // A stored tracker field that folds onto two fields of the new entry is ambiguous.
  auto stored = json::Parse(R"({"Trackers":{"Trackers":{"NEWSITE":{"apikey":"x"}}}})");
  ASSERT_TRUE(stored);
  BatchRepo ambiguous;
  ambiguous.stored_result = *stored;
  Config only_blu = config_;
  only_blu.Trackers.Trackers = {{"NEWSITE", TrackerConfig{}}};
  auto refused = SaveSectionsToDatabase(ctx_, only_blu, {"Trackers"}, &ambiguous);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            R"(config save sections to database: preserve stored fields: ambiguous tracker field "apikey" matches [APIKey ApiKey])");
}

TEST_F(StoreSaveTest, SingleSections) {
  SingleSectionRepo repo;
  json::Value exclusions = json::Value::MakeArray({json::Value::String("noisy")});
  ASSERT_TRUE(SaveSectionToDatabase(ctx_, "log_exclusions", exclusions, &repo));
  EXPECT_EQ(repo.saved.at("log_exclusions"), exclusions);

  std::vector<std::string> loaded;
  ASSERT_TRUE(LoadSectionFromDatabase(ctx_, "log_exclusions", loaded, &repo));
  EXPECT_THAT(loaded, ElementsAre("noisy"));

  auto missing = LoadSectionFromDatabase(ctx_, "absent", loaded, &repo);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "config load section absent from database: not found");
  EXPECT_TRUE(missing.error().Is(ErrNotFound));

  EXPECT_EQ(SaveSectionToDatabase(ctx_, "", exclusions, &repo).error().message(),
            "config save section: empty section name");
  EXPECT_EQ(SaveSectionToDatabase(ctx_, "x", exclusions, nullptr).error().message(),
            "config save section: nil repository");
  EXPECT_EQ(LoadSectionFromDatabase(ctx_, "", &repo).error().message(), "config load section: empty section name");
  EXPECT_EQ(LoadSectionFromDatabase(ctx_, "x", nullptr).error().message(), "config load section: nil repository");
}

}  // namespace store_save_test
}  // namespace strev::config
