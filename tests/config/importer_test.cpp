#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/importer/importer.h"
#include "config/secrets.h"

namespace strev::config::importer {
namespace importer_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("strev-importer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(std::string_view name, std::string_view content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The error message of a failing import of `content` under `name`.
  static std::string Failure(std::string_view name, std::string_view content) {
    auto imported = ImportFromContent(name, content);
    if (imported) return "<no error>";
    return imported.error().message();
  }

  static ImportedConfig Imported(std::string_view name, std::string_view content) {
    auto imported = ImportFromContent(name, content);
    EXPECT_TRUE(imported) << imported.error().message();
    return imported ? std::move(*imported) : ImportedConfig{};
  }

  fs::path dir_;
};

TEST_F(ImporterTest, SizeLimitIsInclusive) {
  // A comment-only YAML document of exactly the limit is read (and yields the defaults).
  std::string at_limit = "#" + std::string(kMaxImportBytes - 2, 'x') + "\n";
  ASSERT_EQ(at_limit.size(), kMaxImportBytes);
  EXPECT_TRUE(ImportFromContent("config.yaml", at_limit));
  EXPECT_EQ(Failure("config.yaml", at_limit + "\n"), "import config: file is too large (2097153 bytes, limit 2097152)");

  EXPECT_TRUE(ImportFromFile(Write("limit.yaml", at_limit)));
  auto over = ImportFromFile(Write("over.yaml", at_limit + "\n"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "import config: file is too large (2097153 bytes, limit 2097152)");
  auto over_py = ImportFromFile(Write("over.py", at_limit + "\n"));
  ASSERT_FALSE(over_py);
  EXPECT_EQ(over_py.error().message(), "import config: file is too large (2097153 bytes, limit 2097152)");

  auto missing = ImportFromFile((dir_ / "absent.yaml").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(HasPrefix(missing.error().message(), "import config: stat file: ")) << missing.error().message();
}

TEST_F(ImporterTest, TheExtensionAloneChoosesTheFormat) {
  const std::string unsupported = "import config: unsupported file extension {} (supported: .py, .yaml, .yml, .json)";
  EXPECT_EQ(Failure("config", "a: 1"), fmt::format(fmt::runtime(unsupported), "\"\""));
  EXPECT_EQ(Failure("dir.d/config", "a: 1"), fmt::format(fmt::runtime(unsupported), "\"\""));
  EXPECT_EQ(Failure("dir.d\\config", "a: 1"), fmt::format(fmt::runtime(unsupported), "\"\""));
  EXPECT_EQ(Failure("notes.TXT", "a: 1"), fmt::format(fmt::runtime(unsupported), "\".txt\""));
  // Upper-case extensions count; the content is never sniffed (JSON text is fine YAML).
  ImportedConfig yml = Imported("/some/dir/CONFIG.YML", R"({"main_settings": {"tmdb_api": "k"}})");
  EXPECT_EQ(yml.config.MainSettings.TMDBAPI, "k");
  EXPECT_TRUE(HasPrefix(Failure("config.json", "main_settings:\n  tmdb_api: k\n"), "import config: unmarshal json: "));
}

TEST_F(ImporterTest, EmptyInputs) {
  ImportedConfig empty = Imported("config.yaml", "");
  auto defaults = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults);
  defaults->TorrentClients.clear();
  EXPECT_EQ(empty.config, *defaults);
  EXPECT_TRUE(empty.warnings.empty());
  EXPECT_TRUE(empty.config.Trackers.Trackers.contains("BLU"));
  EXPECT_EQ(Imported("config.yaml", "# only a comment\n").config, *defaults);

  EXPECT_TRUE(HasPrefix(Failure("config.json", ""), "import config: unmarshal json: ")) << Failure("config.json", "");
  EXPECT_EQ(Imported("config.json", "{}").config, *defaults);
  EXPECT_TRUE(HasPrefix(Failure("config.yaml", "- a\n- b\n"), "import config: unmarshal yaml: "));
}

TEST_F(ImporterTest, MergeRulesAndTheirErrors) {
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"c.yaml", "Main_Settings:\n  tmdb_api: x\n", R"(import config: merge yaml: unknown config section "Main_Settings")"},
      {"c.yaml", "main_settings:\n  foo: 1\n", R"(import config: merge yaml: unknown config key "main_settings.foo")"},
      {"c.yaml", "main_settings: 5\n", R"(import config: merge yaml: cannot replace config object "main_settings" with int)"},
      {"c.yaml", "main_settings: [1]\n",
       R"(import config: merge yaml: cannot replace config object "main_settings" with []interface {})"},
      {"c.yaml", "trackers:\n  NEW: 7\n", R"(import config: merge yaml: cannot replace config object "trackers.NEW" with int)"},
      {"c.yaml", "torrent_clients:\n  q:\n    qbit_url: http://x\n    bogus: 1\n",
       R"(import config: merge yaml: unknown config key "torrent_clients.q.bogus")"},
      {"c.yaml", "torrent_clients:\n  q: text\n",
       R"(import config: merge yaml: cannot replace config object "torrent_clients.q" with string)"},
      {"c.json", R"({"main_settings": {}})", R"(import config: merge json: unknown config section "main_settings")"},
      {"c.json", R"({"MainSettings": 2.5})", R"(import config: merge json: cannot replace config object "MainSettings" with float64)"},
      {"c.json", R"({"TorrentClients": {"q": {"qbit_url": "x"}}})",
       R"(import config: merge json: unknown config key "TorrentClients.q.qbit_url")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Failure(c.name, c.content), c.want) << c.content;
}

TEST_F(ImporterTest, PartialFilesLayOverTheDefaults) {
  ImportedConfig imported = Imported("config.yaml",
                                     "main_settings: null\n"
                                     "screenshot_handling:\n  screens: 9\n"
                                     "trackers:\n"
                                     "  default_trackers: [BLU, ANT]\n"
                                     "  BLU:\n    api_key: blu-key\n    custom: kept\n"
                                     "  NEWSITE:\n    api_key: n\n    extra: [1, 2]\n"
                                     "  NOTHING: null\n"
                                     "torrent_clients:\n"
                                     "  q:\n    qbit_url: http://127.0.0.1\n    qbit_port: 8080\n"
                                     "  gone: null\n");
  const Config& c = imported.config;
  auto defaults = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(c.MainSettings, defaults->MainSettings);
  EXPECT_EQ(c.ScreenshotHandling.Screens, 9);
  EXPECT_EQ(c.ScreenshotHandling.TonemapAlgorithm, defaults->ScreenshotHandling.TonemapAlgorithm);
  EXPECT_THAT(c.Trackers.DefaultTrackers, ElementsAre("BLU", "ANT"));
  const TrackerConfig& blu = c.Trackers.Trackers.at("BLU");
  EXPECT_EQ(blu.APIKey, "blu-key");
  ASSERT_TRUE(blu.Unknown.has_value());
  EXPECT_EQ(blu.Unknown->at("custom"), json::Value::String("kept"));
  EXPECT_TRUE(c.Trackers.Trackers.contains("PTP"));  // untouched defaults stay
  EXPECT_EQ(c.Trackers.Trackers.at("NEWSITE").APIKey, "n");
  EXPECT_TRUE(c.Trackers.Trackers.at("NEWSITE").Unknown->contains("extra"));
  EXPECT_FALSE(c.Trackers.Trackers.contains("NOTHING"));
  ASSERT_EQ(c.TorrentClients.size(), 1u);
  EXPECT_EQ(c.TorrentClients.at("q").QbitPort, 8080);
  EXPECT_TRUE(imported.warnings.empty());
}

TEST_F(ImporterTest, DeprecatedTrackerURLsAreReported) {
  ImportedConfig nested =
      Imported("config.yaml", "trackers:\n  trackers:\n    BLU:\n      url: https://x\n      api_key: k\n");
  EXPECT_THAT(nested.warnings, ElementsAre("ignored deprecated tracker URL: trackers.trackers.BLU.url"));

  ImportedConfig direct = Imported("config.yaml", "trackers:\n  BLU:\n    url: https://x\n    api_key: k\n");
  EXPECT_TRUE(direct.warnings.empty());
  EXPECT_EQ(direct.config.Trackers.Trackers.at("BLU").APIKey, "k");
  EXPECT_FALSE(direct.config.Trackers.Trackers.at("BLU").Unknown.has_value());  // the url key is dropped

  ImportedConfig json = Imported(
      "config.json", R"({"Trackers": {"Trackers": {"BLU": {"URL": "x"}, "AITHER": {" url ": "y", "APIKey": "k"}}}})");
  EXPECT_THAT(json.warnings, ElementsAre("ignored deprecated tracker URL: Trackers.Trackers.AITHER. url ",
                                         "ignored deprecated tracker URL: Trackers.Trackers.BLU.URL"));

  // A failing import reports no warnings at all.
  auto failed = ImportFromContent("config.yaml", "trackers:\n  trackers:\n    BLU:\n      url: x\nbogus: 1\n");
  ASSERT_FALSE(failed);

  // The older file reports through its own conversion only.
  ImportedConfig py = Imported("config.py", "config = {'TRACKERS': {'BLU': {'url': 'x'}}}");
  EXPECT_THAT(py.warnings, ElementsAre("ignored deprecated tracker URL: trackers.BLU.url"));
}

TEST_F(ImporterTest, FilesOfEachFormat) {
  auto py = ImportFromFile(Write("old.py", "config = {'DEFAULT': {'screens': 5, 'nope': 1},\n"
                                           "          'TRACKERS': {'BLU': {'url': 'u', 'api_key': 'k'}}}\n"));
  ASSERT_TRUE(py) << py.error().message();
  EXPECT_EQ(py->config.ScreenshotHandling.Screens, 5);
  EXPECT_THAT(py->warnings, ElementsAre("skipped unknown DEFAULT key: nope",
                                        "ignored deprecated tracker URL: trackers.BLU.url"));
  auto bad_py = ImportFromFile(Write("bad.py", "config = {'a' 1}"));
  ASSERT_FALSE(bad_py);
  EXPECT_EQ(bad_py.error().message(), "legacy config: expected ':' but got '1' at position 5");

  auto yaml = ImportFromFile(Write("new.yml", "trackers:\n  trackers:\n    AITHER:\n      URL: u\n"));
  ASSERT_TRUE(yaml) << yaml.error().message();
  EXPECT_THAT(yaml->warnings, ElementsAre("ignored deprecated tracker URL: trackers.trackers.AITHER.URL"));

  auto json = ImportFromFile(Write("new.json", R"({"ScreenshotHandling": {"Screens": 3}})"));
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_EQ(json->config.ScreenshotHandling.Screens, 3);
  EXPECT_TRUE(json->warnings.empty());

  auto bad_json = ImportFromFile(Write("bad.json", R"({"Bogus": 1})"));
  ASSERT_FALSE(bad_json);
  EXPECT_EQ(bad_json.error().message(), R"(import config: merge json: unknown config section "Bogus")");
}

// Keys and values that are not UTF-8 are refused where they enter: every writer would put
// U+FFFD in their place, so they would come back as other keys and values (two such keys as
// one, which the next import then refuses as a duplicate).
TEST_F(ImporterTest, TextThatIsNotUTF8IsRefused) {
  struct Case {
    std::string name, content, want;
  };
  const std::vector<Case> cases = {
      {"two.yaml", "trackers:\n  NEW:\n    \"k\xba\x11\": 1\n    \"k\xbd\x11\": 2\n",
       R"(import config: unmarshal yaml: yaml: line 3: mapping key "k\xba\x11" is not valid UTF-8)"},
      {"value.yml", "main_settings:\n  tmdb_api: \"ab\xff" "cd\"\n",
       "import config: unmarshal yaml: yaml: line 2: scalar is not valid UTF-8"},
      {"key.json", "{\"Trackers\":{\"Trackers\":{\"NEW\":{\"k\xba\x11\":1}}}}",
       "import config: unmarshal json: json: invalid UTF-8 at byte offset 34"},
      {"key.py", "config = {'TRACKERS': {'NEW': {'k\xba\x11': 1}}}",
       R"(legacy config: dict value for key "TRACKERS": dict value for key "NEW": dict key: invalid UTF-8 in string at position 22)"},
      {"value.py", "config = {'DEFAULT': {'tmdb_api': ab\xff" "cd}}",
       R"(legacy config: dict value for key "DEFAULT": dict value for key "tmdb_api": invalid UTF-8 in scalar at position 25)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Failure(c.name, c.content), c.want) << c.name;
  // UTF-8 itself passes, keys and values byte for byte.
  ImportedConfig ok = Imported("ok.yaml", "main_settings:\n  tmdb_api: \"cl\xc3\xa9\"\n");
  EXPECT_EQ(ok.config.MainSettings.TMDBAPI, "cl\xc3\xa9");
}

// A FIFO that carries a configuration file's name is refused at once: opening it would wait
// for a writer that never comes.
TEST_F(ImporterTest, OnlyRegularFilesAreRead) {
  const std::string fifo = (dir_ / "config.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir_yaml = (dir_ / "dir.yaml").string();
  fs::create_directory(dir_yaml);
  for (const std::string& path : {fifo, dir_yaml}) {
    auto done = std::async(std::launch::async, [&] { return ImportFromFile(path); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the stuck open return, so that the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the import of " << path << " waited";
      continue;
    }
    auto imported = done.get();
    ASSERT_FALSE(imported) << path;
    EXPECT_THAT(imported.error().message(), ::testing::HasSubstr("not a regular file")) << imported.error().message();
  }
}

TEST_F(ImporterTest, SealedValuesAreOpenedAndMarked) {
  std::ofstream(dir_ / "web-auth.json")
      << R"({"username":"admin","password_hash":"$argon2id$x","encryption_key_seed":"seed"})";
  Config plain;
  plain.MainSettings.DBPath = (dir_ / "db.sqlite").string();
  plain.MainSettings.TMDBAPI = "tmdb-secret";
  auto sealed = EncryptConfigSecrets(plain);
  ASSERT_TRUE(sealed) << sealed.error().message();
  ASSERT_TRUE(isSecretEnvelope(sealed->MainSettings.TMDBAPI));

  const std::string yaml = fmt::format("main_settings:\n  db_path: {}\n  tmdb_api: {}\n", Quote(plain.MainSettings.DBPath),
                                       Quote(sealed->MainSettings.TMDBAPI));
  ImportedConfig imported = Imported("config.yaml", yaml);
  EXPECT_EQ(imported.config.MainSettings.TMDBAPI, "tmdb-secret");
  EXPECT_TRUE(imported.config.secretReencryptionRequired);

  // Without the key material the envelope cannot be opened, and the import says so.
  fs::remove(dir_ / "web-auth.json");
  EXPECT_TRUE(HasPrefix(Failure("config.yaml", yaml), "import config: decrypt secrets: ")) << Failure("config.yaml", yaml);
}

}  // namespace importer_test
}  // namespace strev::config::importer
