#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/legacy/convert.h"

namespace strev::config::legacy {
namespace legacy_convert_test {

using ::testing::ElementsAre;

ImportedConfig Import(std::string_view content) {
  auto imported = ImportFromContent(content);
  EXPECT_TRUE(imported) << imported.error().message();
  return imported ? std::move(*imported) : ImportedConfig{};
}

bool HasWarning(const ImportedConfig& imported, std::string_view warning) {
  return std::find(imported.warnings.begin(), imported.warnings.end(), warning) != imported.warnings.end();
}

std::string Warnings(const ImportedConfig& imported) { return Join(imported.warnings, "\n"); }

TEST(LegacyConvertTest, DefaultValuesTakeTheKindOfTheirSetting) {
  struct Case {
    std::string entries;
    std::function<void(const strev::config::Config&)> check;
  };
  const auto defaults = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults);
  const Case cases[] = {
      {"'screens': '6'", [](const auto& c) { EXPECT_EQ(c.ScreenshotHandling.Screens, 6); }},
      {"'screens': 'six'", [&](const auto& c) { EXPECT_EQ(c.ScreenshotHandling.Screens, defaults->ScreenshotHandling.Screens); }},
      {"'screens': None", [&](const auto& c) { EXPECT_EQ(c.ScreenshotHandling.Screens, defaults->ScreenshotHandling.Screens); }},
      {"'screens': 6.9", [](const auto& c) { EXPECT_EQ(c.ScreenshotHandling.Screens, 6); }},
      {"'screens': True", [](const auto& c) { EXPECT_EQ(c.ScreenshotHandling.Screens, 1); }},
      {"'keep_images': 'Yes'", [](const auto& c) { EXPECT_TRUE(c.Metadata.KeepImages); }},
      {"'keep_images': 'no'", [](const auto& c) { EXPECT_FALSE(c.Metadata.KeepImages); }},
      {"'keep_images': 0", [](const auto& c) { EXPECT_FALSE(c.Metadata.KeepImages); }},
      {"'tmdb_api': None", [](const auto& c) { EXPECT_EQ(c.MainSettings.TMDBAPI, ""); }},
      {"'tmdb_api': 12345", [](const auto& c) { EXPECT_EQ(c.MainSettings.TMDBAPI, "12345"); }},
      {"'injecting_client_list': 'qbit, watch,'",
       [](const auto& c) { EXPECT_THAT(c.ClientSetup.InjectClients, ElementsAre("qbit", "watch")); }},
      {"'searching_client_list': ['a', 2]",
       [](const auto& c) { EXPECT_THAT(c.ClientSetup.SearchClients, ElementsAre("a", "2")); }},
      // Floating-point settings keep fractions even where the default is a whole number.
      {"'desat': 0.5", [](const auto& c) { EXPECT_DOUBLE_EQ(c.ScreenshotHandling.Desat, 0.5); }},
      {"'desat': '2.25'", [](const auto& c) { EXPECT_DOUBLE_EQ(c.ScreenshotHandling.Desat, 2.25); }},
      {"'desat': 12", [](const auto& c) { EXPECT_DOUBLE_EQ(c.ScreenshotHandling.Desat, 12); }},
      {"'bluray_score': 90.25", [](const auto& c) { EXPECT_DOUBLE_EQ(c.Metadata.BlurayScore, 90.25); }},
      {"'desat': float('nan')", nullptr},  // not a literal: the file is refused
      {"'desat': 'nan'", [&](const auto& c) { EXPECT_DOUBLE_EQ(c.ScreenshotHandling.Desat, defaults->ScreenshotHandling.Desat); }},
      {"'db_path': '/data/db.sqlite'", [](const auto& c) { EXPECT_EQ(c.MainSettings.DBPath, "/data/db.sqlite"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    auto imported = ImportFromContent("config = {'DEFAULT': {" + c.entries + "}}");
    if (!c.check) {
      EXPECT_FALSE(imported);
      continue;
    }
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(imported->warnings.empty()) << Warnings(*imported);
    c.check(imported->config);
  }
}

TEST(LegacyConvertTest, UnknownDefaultKeysAreWarnedAboutExactlyAsWritten) {
  ImportedConfig imported = Import("config = {'DEFAULT': {'DB_PATH': 'x', 'level': 'debug', 'screens': 5}}");
  EXPECT_THAT(imported.warnings,
              ElementsAre("skipped unknown DEFAULT key: DB_PATH", "skipped unknown DEFAULT key: level"));
  EXPECT_EQ(imported.config.ScreenshotHandling.Screens, 5);
  EXPECT_EQ(imported.config.MainSettings.DBPath, "");
}

TEST(LegacyConvertTest, TrackerAliasesDuplicatesAndRetiredTrackers) {
  ImportedConfig both = Import("config = {'TRACKERS': {'0DAYFILES': {'api_key': 'alias'}, 'ZDF': {'api_key': 'canon'}}}");
  EXPECT_TRUE(HasWarning(both, R"(ignored duplicate tracker section "0DAYFILES" (already configured from "ZDF" as ZDF))"))
      << Warnings(both);
  EXPECT_EQ(both.config.Trackers.Trackers.at("ZDF").APIKey, "canon");

  ImportedConfig aliases =
      Import("config = {'TRACKERS': {'ZERODAYFILES': {'api_key': 'z'}, '0DAYFILES': {'api_key': 'zero'}}}");
  EXPECT_EQ(aliases.config.Trackers.Trackers.at("ZDF").APIKey, "zero");
  EXPECT_TRUE(HasWarning(
      aliases, R"(ignored duplicate tracker section "ZERODAYFILES" (already configured from "0DAYFILES" as ZDF))"));

  ImportedConfig thr = Import("config = {'TRACKERS': {'THR': {'api_key': 'x'}, 'default_trackers': 'BLU, THR', "
                              "'preferred_tracker': 'THR'}}");
  EXPECT_TRUE(HasWarning(thr, "ignored removed tracker entry: THR"));
  EXPECT_FALSE(thr.config.Trackers.Trackers.contains("THR"));
  EXPECT_THAT(thr.config.Trackers.DefaultTrackers, ElementsAre("BLU"));
  EXPECT_EQ(thr.config.Trackers.PreferredTracker, "");

  ImportedConfig lower = Import("config = {'TRACKERS': {'zdf': {'api_key': 'x'}}}");
  EXPECT_TRUE(HasWarning(lower, "preserved unsupported tracker entry: zdf"));
  EXPECT_EQ(lower.config.Trackers.Trackers.at("zdf").APIKey, "x");

  ImportedConfig list = Import("config = {'TRACKERS': {'default_trackers': 'blu, 0dayfiles', "
                               "'preferred_tracker': ' seedcore '}}");
  EXPECT_THAT(list.config.Trackers.DefaultTrackers, ElementsAre("blu", "ZDF"));
  EXPECT_EQ(list.config.Trackers.PreferredTracker, "SC");
}

TEST(LegacyConvertTest, TrackerFieldsOfKnownAndUnknownTrackers) {
  ImportedConfig imported = Import(
      "config = {'TRACKERS': {\n"
      "  'BLU': {'url': 'https://old', 'api_key': 'blu-key', 'foo': 1, 'anon': 'yes', 'inject_delay': '5',\n"
      "          'dupe_bypass_groups': 'A, B', 'link_dir_name': None},\n"
      "  'NEWSITE': {'api_key': 98765, 'foo': [1, 'x'], 'modq': 1, 'URL': 'u'},\n"
      "  'ODD': 'not a dictionary',\n"
      "}}");
  const auto& blu = imported.config.Trackers.Trackers.at("BLU");
  EXPECT_EQ(blu.APIKey, "blu-key");
  EXPECT_TRUE(blu.Anon);
  EXPECT_EQ(blu.InjectDelay, std::optional<int64_t>(5));
  EXPECT_THAT(blu.DupeBypassGroups, ElementsAre("A", "B"));
  EXPECT_FALSE(blu.Unknown.has_value());

  const auto& site = imported.config.Trackers.Trackers.at("NEWSITE");
  EXPECT_EQ(site.APIKey, "98765");
  EXPECT_TRUE(site.ModQ);
  ASSERT_TRUE(site.Unknown.has_value());
  EXPECT_TRUE(site.Unknown->contains("foo"));
  EXPECT_FALSE(site.Unknown->contains("URL"));
  EXPECT_FALSE(imported.config.Trackers.Trackers.contains("ODD"));

  EXPECT_THAT(imported.warnings, ElementsAre("ignored deprecated tracker URL: trackers.BLU.url",
                                             "skipped unknown tracker key BLU.foo",
                                             "ignored deprecated tracker URL: trackers.NEWSITE.URL",
                                             "preserved unsupported tracker entry: NEWSITE"));

  // None keeps the template's value of a setting other than a text; unset optional numbers
  // stay unset.
  ImportedConfig none = Import("config = {'TRACKERS': {'PTP': {'add_web_source_to_desc': None, 'inject_delay': None}}}");
  EXPECT_TRUE(none.config.Trackers.Trackers.at("PTP").AddWebSourceToDesc);
  EXPECT_FALSE(none.config.Trackers.Trackers.at("PTP").InjectDelay.has_value());
}

TEST(LegacyConvertTest, TorrentClientsAreTranslatedAndKeptWhenCompleteOrReferenced) {
  ImportedConfig imported = Import(
      "config = {\n"
      "  'DEFAULT': {'default_torrent_client': 'Referenced'},\n"
      "  'TORRENT_CLIENTS': {\n"
      "    'qb': {'torrent_client': 'qbit', 'qbit_url': 'http://127.0.0.1', 'qbit_port': '8080'},\n"
      "    'bare': {'torrent_client': 'qbit'},\n"
      "    'referenced': {'torrent_client': 'qbit'},\n"
      "    'rt': {'torrent_client': 'rtorrent', 'rtorrent_url': 'scgi://x', 'rtorrent_label': 'tv',\n"
      "           'VERIFY_WEBUI_CERTIFICATE': False, 'foo': 1},\n"
      "    'w': {'type': 'watch', 'watch_folder': '/watch'},\n"
      "    'notadict': 5,\n"
      "  }}");
  const auto& clients = imported.config.TorrentClients;
  ASSERT_TRUE(clients.contains("qb"));
  EXPECT_EQ(clients.at("qb").QbitPort, 8080);
  EXPECT_EQ(clients.at("qb").QbitURL, "http://127.0.0.1");
  EXPECT_FALSE(clients.contains("bare"));
  EXPECT_TRUE(clients.contains("referenced"));  // named by the default client, in another letter case
  ASSERT_TRUE(clients.contains("rt"));
  EXPECT_EQ(clients.at("rt").URL, "scgi://x");
  EXPECT_EQ(clients.at("rt").Category, "tv");
  EXPECT_EQ(clients.at("rt").VerifyWebUICertificate, std::optional<bool>(false));
  EXPECT_EQ(clients.at("w").WatchFolder, "/watch");
  EXPECT_FALSE(clients.contains("notadict"));
  EXPECT_EQ(clients.size(), 4u);

  std::vector<std::string> client_warnings;
  for (const std::string& w : imported.warnings) {
    if (w.find("torrent client") != std::string::npos) client_warnings.push_back(w);
  }
  std::sort(client_warnings.begin(), client_warnings.end());
  EXPECT_THAT(client_warnings,
              ElementsAre("skipped incomplete torrent client: bare", "skipped unknown torrent client key rt.foo"));

  ImportedConfig none = Import("config = {'DEFAULT': {'screens': 4}}");
  EXPECT_TRUE(none.config.TorrentClients.empty());
}

TEST(LegacyConvertTest, WarningsComeInPartOrder) {
  ImportedConfig imported = Import(
      "config = {'TORRENT_CLIENTS': {'c': {'bogus': 1, 'type': 'watch', 'watch_folder': '/w'}},\n"
      "          'TRACKERS': {'THR': {}}, 'DEFAULT': {'nope': 1}}");
  EXPECT_THAT(imported.warnings, ElementsAre("skipped unknown DEFAULT key: nope", "ignored removed tracker entry: THR",
                                             "skipped unknown torrent client key c.bogus"));
}

TEST(LegacyConvertTest, TheTemplateIsLeftAsItWas) {
  auto tmpl = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(tmpl);
  const strev::config::Config before = *tmpl;
  auto older = ParseLegacyConfig("config = {'DEFAULT': {'screens': 9}, 'TRACKERS': {'BLU': {'api_key': 'k'}}}");
  ASSERT_TRUE(older);
  auto converted = Convert(*older, *tmpl);
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(*tmpl, before);
  EXPECT_EQ(converted->config.ScreenshotHandling.Screens, 9);
  EXPECT_TRUE(converted->config.TorrentClients.empty());  // the example client is never carried over
}

TEST(LegacyConvertTest, ImportFromFileReadsTheFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("strev-legacy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "config.py").string();
  std::ofstream(path) << "config = {'DEFAULT': {'screens': 7}}\n";
  auto imported = ImportFromFile(path);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->config.ScreenshotHandling.Screens, 7);

  auto missing = ImportFromFile((dir / "absent.py").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(HasPrefix(missing.error().message(), "read legacy config: ")) << missing.error().message();
  std::filesystem::remove_all(dir);
}

}  // namespace legacy_convert_test
}  // namespace strev::config::legacy
