#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/effective.h"

namespace strev::config {
namespace effective_test {

using Strings = std::vector<std::string>;

// A configuration that passes validation: the defaults with the example client given an address.
Config ValidConfig() {
  Config cfg = LoadEmbeddedDefaultConfig().value();
  cfg.TorrentClients["qbittorrent"].QbitURL = "http://127.0.0.1:8080";
  return cfg;
}

std::string ValidationMessage(const Config& cfg) {
  auto r = cfg.Validate();
  return r ? "" : r.error().message();
}

TEST(Validate, Table) {
  struct Case {
    std::string name;
    std::function<void(Config&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](Config&) {}, ""},
      {"first rule wins",
       [](Config& c) {
         c.ScreenshotHandling.Screens = 0;
         c.MainSettings.InputHistoryLimit = -1;
       },
       "config: main_settings.input_history_limit must be zero or greater"},
      {"screens", [](Config& c) { c.ScreenshotHandling.Screens = 0; },
       "config: screenshot_handling.screens must be greater than zero"},
      {"menu negative", [](Config& c) { c.ScreenshotHandling.MaxMenuItems = -1; },
       "config: screenshot_handling.max_menu_items must be zero or greater"},
      {"menu 32", [](Config& c) { c.ScreenshotHandling.MaxMenuItems = 32; }, ""},
      {"menu 33", [](Config& c) { c.ScreenshotHandling.MaxMenuItems = 33; },
       "config: screenshot_handling.max_menu_items must not exceed 32"},
      {"compression -1", [](Config& c) { c.ScreenshotHandling.FFmpegCompression = -1; },
       "config: screenshot_handling.ffmpeg_compression must be between 0 and 9"},
      {"compression 10", [](Config& c) { c.ScreenshotHandling.FFmpegCompression = 10; },
       "config: screenshot_handling.ffmpeg_compression must be between 0 and 9"},
      {"compression 0", [](Config& c) { c.ScreenshotHandling.FFmpegCompression = 0; }, ""},
      {"compression 9", [](Config& c) { c.ScreenshotHandling.FFmpegCompression = 9; }, ""},
      {"tracker uploads", [](Config& c) { c.PostUpload.MaxConcurrentTrackers = -1; },
       "config: post_upload.max_concurrent_tracker_uploads must be zero or greater"},
      {"log files without file logging", [](Config& c) { c.Logging.MaxFiles = 0; }, ""},
      {"log size",
       [](Config& c) {
         c.Logging.FileEnabled = true;
         c.Logging.MaxTotalSizeMB = 0;
         c.Logging.MaxFiles = 0;
       },
       "config: logging.max_total_size_mb must be greater than zero"},
      {"log files",
       [](Config& c) {
         c.Logging.FileEnabled = true;
         c.Logging.MaxFiles = 0;
       },
       "config: logging.max_files must be greater than zero"},
      {"default client without address", [](Config& c) { c.TorrentClients["qbittorrent"].QbitURL.clear(); },
       "config: torrent_clients.qbittorrent.url or qbit_url is required"},
      {"reflink without folder",
       [](Config& c) { c.TorrentClients["qbittorrent"].Linking = "Reflink"; },
       "config: torrent_clients.qbittorrent.linked_folder is required when linking is enabled"},
      {"reflink with folder",
       [](Config& c) {
         c.TorrentClients["qbittorrent"].Linking = "Reflink";
         c.TorrentClients["qbittorrent"].LinkedFolder = StringList{"", "/links"};
       },
       ""},
      {"copy linking", [](Config& c) { c.TorrentClients["qbittorrent"].Linking = "copy"; },
       "config: torrent_clients.qbittorrent.linking must be symlink, hardlink, reflink, or empty"},
      {"watch", [](Config& c) { c.TorrentClients["w"].Type = "WATCH"; },
       "config: torrent_clients.w.watch_folder is required"},
      {"vanto", [](Config& c) { c.TorrentClients["v"].TorrentClient = "vanto"; },
       "config: torrent_clients.v.vanto_proxy_url is required"},
      {"other type", [](Config& c) { c.TorrentClients["x"].Type = "deluge"; }, ""},
      {"default client NONE", [](Config& c) { c.ClientSetup.DefaultClient = "NONE"; }, ""},
      {"default client by fold", [](Config& c) { c.ClientSetup.DefaultClient = " QBITTORRENT "; }, ""},
      {"default client unknown", [](Config& c) { c.ClientSetup.DefaultClient = "deluge"; },
       R"(config: client_setup.default_torrent_client references unknown torrent client "deluge")"},
      {"injecting list", [](Config& c) { c.ClientSetup.InjectClients = CSVList{"qbittorrent", "gone"}; },
       R"(config: client_setup.injecting_client_list references unknown torrent client "gone")"},
      {"searching list", [](Config& c) { c.ClientSetup.SearchClients = CSVList{"", "none", "x y"}; },
       R"(config: client_setup.searching_client_list references unknown torrent client "x y")"},
      {"tracker client none", [](Config& c) { c.Trackers.Trackers["BLU"].TorrentClient = "none"; },
       R"(config: trackers.BLU.torrent_client references unknown torrent client "none")"},
      {"tracker client none exists",
       [](Config& c) {
         c.Trackers.Trackers["BLU"].TorrentClient = "none";
         c.TorrentClients["none"].Type = "other";
       },
       ""},
      {"image host upper case", [](Config& c) { c.Trackers.Trackers["BLU"].ImageHost = " PTSCREENS "; }, ""},
      {"image host unknown", [](Config& c) { c.Trackers.Trackers["BLU"].ImageHost = "Nowhere"; },
       R"(config: trackers.BLU.image_host "Nowhere" is not supported)"},
      {"tracker keys differing in case", [](Config& c) { c.Trackers.Trackers["blu"] = c.Trackers.Trackers["BLU"]; },
       R"(config: tracker keys "BLU" and "blu" differ only in letter case)"},
  };
  for (const Case& c : cases) {
    Config cfg = ValidConfig();
    c.change(cfg);
    EXPECT_EQ(ValidationMessage(cfg), c.want) << c.name;
  }
}

TEST(Validate, EmbeddedDefaultsNeedAClientAddress) {
  EXPECT_EQ(ValidationMessage(LoadEmbeddedDefaultConfig().value()),
            "config: torrent_clients.qbittorrent.url or qbit_url is required");
}

// Clears every JQX_ variable around each test so the process environment cannot leak in.
class EnvOverrides : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {
      "JQX_DEFAULT_TMDB_API",  "JQX_DEFAULT_SCREENS",     "JQX_DEFAULT_ONLY_ID",     "JQX_DEFAULT_KEEP_IMAGES",
      "JQX_TRACKERS_DEFAULT",  "JQX_TRACKERS_PREFERRED",  "JQX_DEFAULT_DB_PATH",     "JQX_DEFAULT_TORRENT_CLIENT",
      "JQX_DEFAULT_SEARCHING_CLIENT_LIST", "JQX_SONARR_USE", "JQX_SONARR_URL",      "JQX_SONARR_API_KEY",
      "JQX_SONARR_URL_1",      "JQX_SONARR_API_KEY_1",    "JQX_SONARR_URL_2",        "JQX_SONARR_API_KEY_2",
      "JQX_SONARR_URL_3",      "JQX_SONARR_API_KEY_3",    "JQX_RADARR_USE",          "JQX_RADARR_URL",
      "JQX_RADARR_API_KEY",    "JQX_RADARR_URL_1",        "JQX_RADARR_API_KEY_1",    "JQX_RADARR_URL_2",
      "JQX_RADARR_API_KEY_2",  "JQX_RADARR_URL_3",        "JQX_RADARR_API_KEY_3"};
  void SetUp() override { ClearAll(); }
  void TearDown() override { ClearAll(); }
  static void ClearAll() {
    for (const char* v : kVars) ::unsetenv(v);
  }
  static void Set(const char* name, const char* value) { ::setenv(name, value, 1); }
};

TEST_F(EnvOverrides, ThereAreTwentySevenVariables) { EXPECT_EQ(std::size(kVars), 27u); }

TEST_F(EnvOverrides, Table) {
  struct Case {
    const char* var;
    const char* value;
    std::function<std::string(const Config&)> read;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"JQX_DEFAULT_TMDB_API", " key ", [](const Config& c) { return c.MainSettings.TMDBAPI; }, " key "},
      {"JQX_DEFAULT_SCREENS", "+7", [](const Config& c) { return std::to_string(c.ScreenshotHandling.Screens); }, "7"},
      {"JQX_DEFAULT_SCREENS", "0", [](const Config& c) { return std::to_string(c.ScreenshotHandling.Screens); }, "0"},
      {"JQX_DEFAULT_SCREENS", "7x", [](const Config& c) { return std::to_string(c.ScreenshotHandling.Screens); }, "4"},
      {"JQX_DEFAULT_SCREENS", "+-7", [](const Config& c) { return std::to_string(c.ScreenshotHandling.Screens); }, "4"},
      {"JQX_DEFAULT_ONLY_ID", "yes", [](const Config& c) { return std::to_string(c.Metadata.OnlyID); }, "0"},
      {"JQX_DEFAULT_ONLY_ID", "T", [](const Config& c) { return std::to_string(c.Metadata.OnlyID); }, "1"},
      {"JQX_DEFAULT_KEEP_IMAGES", "False", [](const Config& c) { return std::to_string(c.Metadata.KeepImages); }, "0"},
      {"JQX_TRACKERS_DEFAULT", "BLU, ,AITHER",
       [](const Config& c) { return Join(c.Trackers.DefaultTrackers, "|"); }, "BLU|AITHER"},
      {"JQX_TRACKERS_PREFERRED", " BLU ", [](const Config& c) { return c.Trackers.PreferredTracker; }, "BLU"},
      {"JQX_DEFAULT_DB_PATH", " /tmp/db.sqlite ", [](const Config& c) { return c.MainSettings.DBPath; },
       "/tmp/db.sqlite"},
      {"JQX_DEFAULT_TORRENT_CLIENT", " q ", [](const Config& c) { return c.ClientSetup.DefaultClient; }, "q"},
      {"JQX_DEFAULT_SEARCHING_CLIENT_LIST", "a,b",
       [](const Config& c) { return Join(c.ClientSetup.SearchClients, "|"); }, "a|b"},
      {"JQX_SONARR_USE", "1", [](const Config& c) { return std::to_string(c.ArrIntegration.UseSonarr); }, "1"},
      {"JQX_SONARR_URL", "   ", [](const Config& c) { return c.ArrIntegration.SonarrURL; }, ""},
      {"JQX_SONARR_API_KEY", " k ", [](const Config& c) { return c.ArrIntegration.SonarrAPIKey; }, " k "},
      {"JQX_SONARR_URL_2", " u2 ", [](const Config& c) { return c.ArrIntegration.SonarrURL2; }, "u2"},
      {"JQX_SONARR_API_KEY_3", "k3", [](const Config& c) { return c.ArrIntegration.SonarrAPIKey3; }, "k3"},
      {"JQX_RADARR_USE", "true", [](const Config& c) { return std::to_string(c.ArrIntegration.UseRadarr); }, "1"},
      {"JQX_RADARR_URL", " r ", [](const Config& c) { return c.ArrIntegration.RadarrURL; }, "r"},
      {"JQX_RADARR_API_KEY_1", "rk1", [](const Config& c) { return c.ArrIntegration.RadarrAPIKey1; }, "rk1"},
      {"JQX_RADARR_URL_3", "r3", [](const Config& c) { return c.ArrIntegration.RadarrURL3; }, "r3"},
  };
  for (const Case& c : cases) {
    ClearAll();
    Set(c.var, c.value);
    Config cfg = LoadEmbeddedDefaultConfig().value();
    ApplyEnvOverrides(cfg);
    EXPECT_EQ(c.read(cfg), c.want) << c.var << "=" << c.value;
  }
}

TEST_F(EnvOverrides, UnsetOrEmptyChangeNothing) {
  Set("JQX_DEFAULT_TMDB_API", "");
  Config cfg = LoadEmbeddedDefaultConfig().value();
  cfg.MainSettings.TMDBAPI = "kept";
  const Config before = cfg;
  ApplyEnvOverrides(cfg);
  EXPECT_EQ(cfg, before);
}

TEST(Fingerprint, WhatChangesIt) {
  struct Case {
    std::string name;
    std::function<void(Config&)> change;
    bool effective_changes;
    bool legacy_changes;
  };
  const std::vector<Case> cases = {
      {"cross seeding", [](Config& c) { c.PostUpload.CrossSeeding = !c.PostUpload.CrossSeeding; }, false, true},
      {"storage dir of existing watch client",
       [](Config& c) { c.TorrentClients.at("w0").StorageDir = "/other"; }, false, true},
      {"login answer of a default tracker", [](Config& c) { c.Trackers.Trackers["BLU"].LoginAnswer = "a"; }, false,
       true},
      {"login answer of existing entry", [](Config& c) { c.Trackers.Trackers.at("X0").LoginAnswer = "b"; }, false,
       true},
      {"db path", [](Config& c) { c.MainSettings.DBPath = "/elsewhere/db.sqlite"; }, false, false},
      {"screens", [](Config& c) { c.ScreenshotHandling.Screens = 9; }, true, true},
      {"tracker api key", [](Config& c) { c.Trackers.Trackers["BLU"].APIKey = "k"; }, true, true},
  };
  Config base = LoadEmbeddedDefaultConfig().value();
  base.TorrentClients["w0"] = {.Type = "watch", .WatchFolder = "/w", .StorageDir = "/s"};
  base.Trackers.Trackers["X0"].LoginAnswer = "a";
  const std::string effective = EffectiveConfigFingerprint(base).value();
  const std::string legacy = LegacyEffectiveConfigFingerprint(base).value();
  EXPECT_EQ(effective.size(), 64u);
  EXPECT_NE(effective, legacy);
  for (const Case& c : cases) {
    Config cfg = base;
    c.change(cfg);
    EXPECT_EQ(EffectiveConfigFingerprint(cfg).value() != effective, c.effective_changes) << c.name;
    EXPECT_EQ(LegacyEffectiveConfigFingerprint(cfg).value() != legacy, c.legacy_changes) << c.name;
  }
}

TEST(Fingerprint, ComparisonCopyClearsTheListedSettings) {
  Config cfg = LoadEmbeddedDefaultConfig().value();
  cfg.Trackers.Trackers["BLU"].CheckForRules = true;
  cfg.Trackers.Trackers["BLU"].PTGenAPI = "p";
  cfg.Trackers.Trackers["BLU"].APIKey = "kept";
  const Config copy = WorkflowConfigForComparison(cfg);
  EXPECT_FALSE(copy.MainSettings.UpdateNotification);
  EXPECT_EQ(copy.Description.CharLimit, 0);
  EXPECT_FALSE(copy.PostUpload.PrintTrackerLinks);
  EXPECT_FALSE(copy.Trackers.Trackers.at("BLU").CheckForRules);
  EXPECT_EQ(copy.Trackers.Trackers.at("BLU").PTGenAPI, "");
  EXPECT_EQ(copy.Trackers.Trackers.at("BLU").APIKey, "kept");
  EXPECT_EQ(copy.ScreenshotHandling.Screens, 4);
  EXPECT_TRUE(cfg.MainSettings.UpdateNotification) << "the input is not changed";
}

}  // namespace effective_test
}  // namespace strev::config
