// The start-up decision on real directories: seeding, loading, --config merges, recovery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/store.h"
#include "configstore/configstore.h"
#include "configstore/internal/store.h"
#include "configstore/ports.h"
#include "test_support.h"

namespace strev::configstore {
namespace bootstrap_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Defaults;
using testing::Rows;
using testing::TempDir;

class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", dir_.File("xdg"));
    env_.Set("HOME", dir_.File("home"));
    default_db_ = dir_.File("xdg/strev/db.sqlite");
    seed_ = dir_.File("xdg/strev/config.yaml");
  }

  // The stored configuration of a database, read without any side effect on it.
  std::optional<config::Config> Stored(const std::string& db_path) {
    if (!fs::exists(db_path)) return std::nullopt;
    auto repo = testing::OpenMigrated(db_path);
    RepositoryConfigStore store(repo.get());
    auto loaded = config::LoadFromDatabase(ctx_, &store);
    if (!loaded) return std::nullopt;
    return *loaded;
  }

  void StoreConfig(const std::string& db_path, const std::function<void(config::Config&)>& edit = nullptr) {
    config::Config c = Defaults();
    c.MainSettings.DBPath = db_path;
    if (edit) edit(c);
    ASSERT_TRUE(SaveToDBPath(ctx_, c, db_path));
  }

  Startup Boot(std::string_view path, bool provided, bool persist) {
    auto booted = Bootstrap(ctx_, path, provided, persist);
    EXPECT_TRUE(booted) << booted.error().message();
    return booted ? std::move(*booted) : Startup{};
  }

  std::string BootFailure(std::string_view path, bool provided, bool persist) {
    auto booted = Bootstrap(ctx_, path, provided, persist);
    return booted ? "<no error>" : booted.error().message();
  }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  testing::ScopedEnv env_;
  std::string default_db_;
  std::string seed_;
};

TEST_F(BootstrapTest, PathsBesideTheDefaultDatabase) {
  EXPECT_EQ(*DefaultYAMLPath(), seed_);
  EXPECT_EQ(*ResolveYAMLPath("/ignored.yaml", false), seed_);
  EXPECT_EQ(*ResolveYAMLPath("/given.yaml", true), "/given.yaml");
  EXPECT_EQ(ResolveYAMLPath("  ", true).error().message(), "config path is required when --config is provided");
  EXPECT_EQ(BootFailure("", true, true), "config path is required when --config is provided");
}

TEST_F(BootstrapTest, FirstStartSeedsFromTheEmbeddedDefaults) {
  Startup first = Boot("", false, false);
  EXPECT_EQ(first.DBPath, default_db_);
  EXPECT_TRUE(fs::exists(default_db_));  // created with its schema
  config::Config expected = *config::LoadEmbeddedDefaultConfig();
  expected.MainSettings.DBPath = default_db_;
  EXPECT_EQ(first.Config, expected);
  EXPECT_FALSE(Stored(default_db_).has_value());  // nothing stored without persist

  Startup persisted = Boot("", false, true);
  EXPECT_EQ(persisted.Config, expected);
  auto stored = Stored(default_db_);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->MainSettings.DBPath, default_db_);
  EXPECT_EQ(stored->ScreenshotHandling, expected.ScreenshotHandling);
  // The example client of the embedded file is saved with the seed, and loads back.
  EXPECT_EQ(stored->TorrentClients.size(), expected.TorrentClients.size());

  // The next start loads what is stored.
  Rows(default_db_).Put("Logging", R"({"Level":"debug"})");
  EXPECT_EQ(Boot("", false, false).Config.Logging.Level, "debug");
}

TEST_F(BootstrapTest, TheSeedFileCanNameAnotherDatabase) {
  const std::string other = dir_.File("data/other.sqlite");
  testing::WriteFile(seed_, fmt::format("main_settings:\n  db_path: {}\nscreenshot_handling:\n  screens: 8\n", other));
  Startup seeded = Boot("", false, true);
  EXPECT_EQ(seeded.DBPath, other);
  EXPECT_EQ(seeded.Config.MainSettings.DBPath, other);
  EXPECT_EQ(seeded.Config.ScreenshotHandling.Screens, 8);
  ASSERT_TRUE(Stored(other).has_value());
  EXPECT_EQ(Stored(other)->ScreenshotHandling.Screens, 8);
  EXPECT_FALSE(Stored(default_db_).has_value());

  // When the other database already holds a configuration, it is used as it is.
  Rows(other).Put("ScreenshotHandling", R"({"Screens":3})");
  testing::WriteFile(seed_, fmt::format("main_settings:\n  db_path: {}\nscreenshot_handling:\n  screens: 9\n", other));
  Startup again = Boot("", false, true);
  EXPECT_EQ(again.DBPath, other);
  EXPECT_EQ(again.Config.ScreenshotHandling.Screens, 3);
}

TEST_F(BootstrapTest, TheDefaultDatabaseWinsOnceItHoldsAConfiguration) {
  StoreConfig(default_db_, [&](config::Config& c) { c.MainSettings.DBPath = dir_.File("moved/db.sqlite"); });
  env_.Set("JQX_DEFAULT_DB_PATH", dir_.File("env/db.sqlite"));
  env_.Set("JQX_DEFAULT_SCREENS", "9");
  Startup booted = Boot("", false, false);  // rewritten even without persist
  EXPECT_EQ(booted.DBPath, default_db_);
  EXPECT_EQ(booted.Config.MainSettings.DBPath, default_db_);
  EXPECT_EQ(booted.Config.ScreenshotHandling.Screens, 9);  // overrides apply to the result...
  auto stored = Stored(default_db_);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->MainSettings.DBPath, default_db_);
  EXPECT_EQ(stored->ScreenshotHandling.Screens, 4);  // ...and are never stored
  EXPECT_FALSE(fs::exists(dir_.File("env/db.sqlite")));
}

TEST_F(BootstrapTest, LoadingWritesRepairsBack) {
  StoreConfig(default_db_);
  Rows rows(default_db_);
  json::Value trackers = rows.Tree("Trackers");
  trackers.as_object()[2].value.Set("THR", *json::Parse(R"({"APIKey":"x"})"));
  rows.Put("Trackers", testing::Text(trackers));
  rows.Delete("Metadata");

  auto loaded = LoadFromDBPath(ctx_, default_db_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_FALSE(loaded->Trackers.Trackers.contains("THR"));
  EXPECT_EQ(rows.Tree("Trackers").Find("Trackers")->Find("THR"), nullptr);
  EXPECT_TRUE(rows.Data("Metadata").has_value());

  auto empty = LoadFromDBPath(ctx_, dir_.File("empty/db.sqlite"));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Is(ErrNotFound));
  EXPECT_TRUE(HasPrefix(empty.error().message(), "config store: "));
}

TEST_F(BootstrapTest, AProvidedYAMLFileIsMergedAndSaved) {
  const std::string db = dir_.File("provided/db.sqlite");
  StoreConfig(db, [](config::Config& c) {
    c.ScreenshotHandling.Screens = 7;
    c.TorrentClients["q"].QbitURL = "http://127.0.0.1";
    c.Trackers.Trackers["BLU"].APIKey = "stored-key";
  });
  const std::string file = dir_.File("provided.yaml");
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\n  tmdb_api: from-file\n"
                                       "torrent_clients:\n  q:\n    qbit_port: 8080\n"
                                       "trackers:\n  BLU:\n    custom_flag: true\n  EMPTY: {{}}\n  NOTHING: null\n",
                                       db));
  Startup booted = Boot(file, true, true);
  EXPECT_EQ(booted.DBPath, db);
  auto stored = Stored(db);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->MainSettings.TMDBAPI, "from-file");
  EXPECT_EQ(stored->ScreenshotHandling.Screens, 7);  // every value the file does not name stays
  EXPECT_EQ(stored->Trackers.Trackers.at("BLU").APIKey, "stored-key");
  EXPECT_EQ(stored->Trackers.Trackers.at("BLU").Unknown->at("custom_flag"), json::Value::Bool(true));
  EXPECT_FALSE(stored->Trackers.Trackers.contains("EMPTY"));
  EXPECT_FALSE(stored->Trackers.Trackers.contains("NOTHING"));
  // A field a stored client leaves empty may be set by the file.
  EXPECT_EQ(stored->TorrentClients.at("q").QbitPort, 8080);
  EXPECT_EQ(stored->TorrentClients.at("q").QbitURL, "http://127.0.0.1");
  EXPECT_EQ(booted.Config.MainSettings.TMDBAPI, "from-file");

  // Without persist the file is used as imported and nothing is stored.
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\n  tmdb_api: only-this-run\n", db));
  Startup run = Boot(file, true, false);
  EXPECT_EQ(run.Config.MainSettings.TMDBAPI, "only-this-run");
  EXPECT_EQ(run.Config.ScreenshotHandling.Screens, 4);  // the file's own view, over the defaults
  EXPECT_EQ(Stored(db)->MainSettings.TMDBAPI, "from-file");
}

TEST_F(BootstrapTest, ProvidedFileMergeErrors) {
  const std::string db = dir_.File("merge/db.sqlite");
  StoreConfig(db);
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      // The import itself refuses what the model cannot read...
      {"a.yaml", "bogus:\n  x: 1\n", R"(config store: import config: merge yaml: unknown config section "bogus")"},
      // ...and the merge over the stored document has its own rules.
      {"b.yaml", "torrent_clients:\n  newq:\n    qbit_url: http://x\n    bogus: 1\n",
       R"(config store: import config: merge yaml: unknown config key "torrent_clients.newq.bogus")"},
      {"c.json", R"({"main_settings": {"db_path": "x"}})",
       R"(config store: import config: merge json: unknown config section "main_settings")"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_.File(c.name);
    testing::WriteFile(file, c.content);
    EXPECT_EQ(BootFailure(file, true, true), c.want) << c.content;
  }
}

// The merge over a stored configuration, apart from the import that runs before it.
TEST_F(BootstrapTest, MergeOverTheStoredDocument) {
  config::Config stored = Defaults();
  stored.TorrentClients["q"].QbitURL = "http://127.0.0.1";
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"a.yaml", "bogus:\n  x: 1\n", R"(config store: merge provided config: unknown config section "bogus")"},
      {"a.yaml", "main_settings: 5\n",
       R"(config store: merge provided config: cannot replace config object "main_settings" with int)"},
      {"a.yaml", "main_settings:\n  nope: 1\n",
       R"(config store: merge provided config: unknown config field "main_settings.nope")"},
      {"a.yaml", "torrent_clients:\n  newq:\n    qbit_url: x\n    bogus: 1\n",
       R"(config store: merge provided config: unknown config field "torrent_clients.newq.bogus")"},
      {"a.yaml", "torrent_clients:\n  q:\n    bogus: 1\n",
       R"(config store: merge provided config: unknown config field "torrent_clients.q.bogus")"},
      {"a.yaml", "trackers:\n  NEW: [1]\n",
       R"(config store: merge provided config: cannot replace config object "trackers.NEW" with []interface {})"},
      {"a.json", R"({"main_settings": {}})", R"(config store: merge provided config: unknown config section "main_settings")"},
      {"a.json", R"({"MainSettings": "x"})",
       R"(config store: merge provided config: cannot replace config object "MainSettings" with string)"},
      {"a.yaml", "- not a mapping\n", "config store: unmarshal provided config: cannot unmarshal []interface {} into a mapping"},
  };
  for (const Case& c : cases) {
    auto merged = internal::mergeProvidedConfig(c.name, c.content, stored, stored);
    ASSERT_FALSE(merged) << c.content;
    EXPECT_EQ(merged.error().message(), c.want) << c.content;
  }

  // Formats without a key-by-key form replace the stored configuration.
  config::Config imported = Defaults();
  imported.Logging.Level = "trace";
  auto replaced = internal::mergeProvidedConfig("/x/config.py", "ignored", stored, imported);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->Logging.Level, "trace");
  EXPECT_TRUE(replaced->TorrentClients.empty());

  // Null sections and empty documents change nothing.
  auto same = internal::mergeProvidedConfig("c.yml", "main_settings: null\n", stored, imported);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->MainSettings, stored.MainSettings);
  EXPECT_EQ(same->TorrentClients.at("q").QbitURL, "http://127.0.0.1");
  ASSERT_TRUE(internal::mergeProvidedConfig("c.yml", "", stored, imported));
}

TEST_F(BootstrapTest, ProvidedFilesThatWouldMakeTheConfigurationInvalidAreRefused) {
  const std::string db = dir_.File("invalid/db.sqlite");
  StoreConfig(db, [](config::Config& c) { c.ScreenshotHandling.Screens = 7; });
  const std::string before = *Rows(db).Data("ScreenshotHandling");
  const std::string file = dir_.File("invalid.yaml");
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\nscreenshot_handling:\n  screens: 0\n", db));
  EXPECT_EQ(BootFailure(file, true, true),
            "config store: validate provided config: config: screenshot_handling.screens must be greater than zero");
  EXPECT_EQ(*Rows(db).Data("ScreenshotHandling"), before);

  // Into an empty database: the same refusal, nothing stored.
  const std::string fresh = dir_.File("fresh/db.sqlite");
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\nscreenshot_handling:\n  screens: 0\n", fresh));
  EXPECT_EQ(BootFailure(file, true, true),
            "config store: validate provided config: config: screenshot_handling.screens must be greater than zero");
  EXPECT_FALSE(Stored(fresh).has_value());

  // A validator given by the caller decides the same way, and the file then replaces what is
  // stored as a whole.
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\nlogging:\n  level: debug\n", db));
  auto validated = BootstrapWithValidator(ctx_, file, true, true, [](const config::Config& c) { return c.Validate(); });
  ASSERT_TRUE(validated) << validated.error().message();
  EXPECT_EQ(Stored(db)->ScreenshotHandling.Screens, 4);
  EXPECT_EQ(Stored(db)->Logging.Level, "debug");
  auto refused = BootstrapWithValidator(ctx_, file, true, true,
                                        [](const config::Config&) -> Result<void> { return Error::New("no"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "config store: validate provided config: no");
}

TEST_F(BootstrapTest, AnOlderFileReplacesTheStoredConfiguration) {
  const std::string db = dir_.File("py/db.sqlite");
  StoreConfig(db, [](config::Config& c) {
    c.ScreenshotHandling.Screens = 7;
    c.Logging.Level = "debug";
  });
  const std::string file = dir_.File("config.py");
  testing::WriteFile(file, fmt::format("config = {{'DEFAULT': {{'db_path': '{}', 'tmdb_api': 'py-key'}}}}\n", db));
  Startup booted = Boot(file, true, true);
  EXPECT_EQ(booted.DBPath, db);
  auto stored = Stored(db);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->MainSettings.TMDBAPI, "py-key");
  EXPECT_EQ(stored->ScreenshotHandling.Screens, 4);
  EXPECT_EQ(stored->Logging.Level, "info");
}

TEST_F(BootstrapTest, AProvidedJSONFileIsMergedByItsOwnMemberNames) {
  const std::string db = dir_.File("json/db.sqlite");
  StoreConfig(db, [](config::Config& c) { c.ScreenshotHandling.Screens = 7; });
  const std::string file = dir_.File("provided.JSON");
  testing::WriteFile(file, fmt::format(R"({{"MainSettings": {{"DBPath": {}, "TMDBAPI": "j"}},
    "Trackers": {{"Trackers": {{"BLU": {{"Extra": 1}}}}}}, "TorrentClients": {{"w": {{"Type": "watch", "WatchFolder": "/w"}}}}}})",
                                       Quote(db)));
  Boot(file, true, true);
  auto stored = Stored(db);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->MainSettings.TMDBAPI, "j");
  EXPECT_EQ(stored->ScreenshotHandling.Screens, 7);
  EXPECT_EQ(stored->Trackers.Trackers.at("BLU").Unknown->at("Extra"), json::Value::Int(1));
  EXPECT_EQ(stored->TorrentClients.at("w").WatchFolder, "/w");
}

TEST_F(BootstrapTest, RecoveryNeedsAnExistingDatabaseFile) {
  // Nothing stored anywhere: the seed's (default) path, which does not exist.
  auto missing = ResolveExistingDBPath(ctx_, "", false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(HasPrefix(missing.error().message(), "inspect existing recovery database: "));
  EXPECT_FALSE(fs::exists(default_db_));  // never created

  StoreConfig(default_db_);
  EXPECT_EQ(*ResolveExistingDBPath(ctx_, "", false), default_db_);

  const std::string dir_db = dir_.File("isdir");
  fs::create_directories(dir_db);
  const std::string file = dir_.File("recover.yaml");
  testing::WriteFile(file, fmt::format("main_settings:\n  db_path: {}\n", dir_db));
  auto not_file = ResolveExistingDBPath(ctx_, file, true);
  ASSERT_FALSE(not_file);
  EXPECT_EQ(not_file.error().message(), "existing recovery database must be a regular file");
}

TEST_F(BootstrapTest, SeedAndProvidedPathsFromFiles) {
  EXPECT_EQ(*LoadFromPathOrEmbedded(""), *config::LoadEmbeddedDefaultConfig());
  EXPECT_EQ(*LoadFromPathOrEmbedded(dir_.File("absent.yaml")), *config::LoadEmbeddedDefaultConfig());
  testing::WriteFile(dir_.File("bad.yaml"), "bogus: 1\n");
  auto bad = LoadFromPathOrEmbedded(dir_.File("bad.yaml"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), R"(load config from yaml: import config: merge yaml: unknown config section "bogus")");

  auto unreadable = Bootstrap(ctx_, dir_.File("absent.yaml"), true, true);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(HasPrefix(unreadable.error().message(), "config store: read provided config: "));
}

}  // namespace bootstrap_test
}  // namespace strev::configstore
