#include <gtest/gtest.h>

#include <thread>

#include "config/catalog.h"
#include "config/config.h"
#include "config/defaults.h"
#include "json/codec.h"

namespace strev::config {
namespace model_test {

Config DefaultConfig() {
  auto cfg = LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(cfg) << cfg.error().message();
  return *cfg;
}

TEST(EmbeddedDefault, DecodesToTheDocumentedDefaults) {
  const Config cfg = DefaultConfig();
  EXPECT_TRUE(cfg.MainSettings.UpdateNotification);
  EXPECT_EQ(cfg.MainSettings.TrackerPassChecks, 1);
  EXPECT_EQ(cfg.MainSettings.InputHistoryLimit, 20);
  EXPECT_TRUE(cfg.MainSettings.UseFavicons) << "not in the file: decode default";
  EXPECT_TRUE(cfg.MainSettings.SceneDetection);
  EXPECT_TRUE(cfg.Metadata.KeepImages);
  EXPECT_EQ(cfg.Metadata.BlurayScore, 94.5);
  EXPECT_EQ(cfg.Metadata.BluraySingleScore, 89.5);
  EXPECT_EQ(cfg.ScreenshotHandling.Screens, 4);
  EXPECT_EQ(cfg.ScreenshotHandling.MaxMenuItems, 6);
  EXPECT_EQ(cfg.ScreenshotHandling.MinSuccessfulUploads, 3);
  EXPECT_EQ(cfg.ScreenshotHandling.TonemapAlgorithm, "mobius");
  EXPECT_EQ(cfg.ScreenshotHandling.Desat, 10.0);
  EXPECT_EQ(cfg.Description.CharLimit, 14000);
  EXPECT_EQ(cfg.Description.TonemappedHeader,
            "[center][code] Screenshots have been tonemapped for reference [/code][/center]");
  EXPECT_TRUE(cfg.ClientSetup.InjectClients.empty());
  EXPECT_EQ(cfg.ArrIntegration.SonarrURL, "http://localhost:8989");
  EXPECT_TRUE(cfg.PostUpload.CrossSeeding);
  EXPECT_EQ(cfg.PostUpload.MaxConcurrentTrackers, 4);
  EXPECT_EQ(cfg.Logging.Level, "info");
  EXPECT_EQ(cfg.Logging.MaxFiles, 3);
  EXPECT_EQ(cfg.Trackers.Trackers.size(), 67u);
  EXPECT_TRUE(cfg.Trackers.DefaultTrackers.empty());
  EXPECT_EQ(cfg.Trackers.Trackers.at("TVC").ImageCount, 2);
  EXPECT_EQ(cfg.Trackers.Trackers.at("ASC").CustomLayout, "2");
  EXPECT_TRUE(cfg.Trackers.Trackers.at("RTF").Anon);

  ASSERT_EQ(cfg.TorrentClients.size(), 1u);
  const TorrentClientConfig& q = cfg.TorrentClients.at("qbittorrent");
  EXPECT_EQ(q.AllowFallback, std::optional<bool>(true));
  EXPECT_EQ(q.VerifyWebUICertificate, std::optional<bool>(true));
  EXPECT_EQ(q.LinkedFolder, std::vector<std::string>{""});
}

TEST(EmbeddedDefault, ExampleTextKeepsItsComments) {
  const std::string text = EmbeddedExampleYAML();
  EXPECT_NE(text.find("# Caps the distinct DVD menu screens"), std::string::npos);
  EXPECT_EQ(text.find("use_favicons"), std::string::npos);
  EXPECT_EQ(text.rfind("main_settings:", 0), 0u);
}

TEST(TemplateCopies, AreIndependent) {
  Config a = DefaultConfig();
  Config b = DefaultConfig();
  a.Trackers.Trackers["BLU"].Unknown = std::map<std::string, json::Value>{{"x", json::Value::Int(1)}};
  a.TorrentClients["qbittorrent"].LocalPath.push_back("/changed");
  EXPECT_FALSE(b.Trackers.Trackers["BLU"].Unknown.has_value());
  EXPECT_EQ(b.TorrentClients["qbittorrent"].LocalPath.size(), 1u);
  EXPECT_EQ(DefaultConfig(), b);
}

TEST(TemplateCopies, ConcurrentFirstUseSeesOneTemplate) {
  std::vector<Config> got(8);
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] { got[i] = embeddedTemplateCopy().value(); });
  }
  threads.clear();
  for (const Config& c : got) EXPECT_EQ(c, got[0]);
}

TEST(SectionDecoding, MainSettingsStartsFromDecodeDefaults) {
  Config cfg = DefaultConfig();
  cfg.MainSettings.UpdateNotification = true;
  cfg.MainSettings.TrackerPassChecks = 9;
  ASSERT_TRUE(UnmarshalConfigYAML("main_settings:\n  tmdb_api: abc\n", cfg));
  EXPECT_EQ(cfg.MainSettings.TMDBAPI, "abc");
  EXPECT_EQ(cfg.MainSettings.InputHistoryLimit, 20);
  EXPECT_TRUE(cfg.MainSettings.UseFavicons);
  EXPECT_TRUE(cfg.MainSettings.SceneDetection);
  EXPECT_FALSE(cfg.MainSettings.UpdateNotification);
  EXPECT_EQ(cfg.MainSettings.TrackerPassChecks, 0);

  Config json_cfg = DefaultConfig();
  ASSERT_TRUE(UnmarshalConfigJSON(R"({"MainSettings":{"TMDBAPI":"abc"}})", json_cfg));
  EXPECT_EQ(json_cfg.MainSettings, cfg.MainSettings);
}

TEST(SectionDecoding, MaxMenuItems) {
  struct Case {
    std::string yaml;
    int64_t want;
  };
  const Case cases[] = {{"  max_menu_items: 0\n", 6}, {"  screens: 2\n", 6}, {"  max_menu_items: 40\n", 40}};
  for (const Case& c : cases) {
    Config cfg;
    ASSERT_TRUE(UnmarshalConfigYAML("screenshot_handling:\n" + c.yaml, cfg));
    EXPECT_EQ(cfg.ScreenshotHandling.MaxMenuItems, c.want) << c.yaml;
    Config from_json;
    ASSERT_TRUE(UnmarshalConfigJSON(R"({"ScreenshotHandling":{"MaxMenuItems":0}})", from_json));
    EXPECT_EQ(from_json.ScreenshotHandling.MaxMenuItems, 6);
  }
  ScreenshotHandlingConfig s;
  EXPECT_EQ(s.ResolvedMaxMenuItems(), 6);
  s.MaxMenuItems = -1;
  EXPECT_EQ(s.ResolvedMaxMenuItems(), -1);
  s.MinSuccessfulUploads = -3;
  EXPECT_EQ(s.ResolvedMinSuccessfulUploads(), 0);
}

TEST(SectionDecoding, FailureLeavesTheConfigurationUnchanged) {
  Config cfg = DefaultConfig();
  const Config before = cfg;
  auto r = UnmarshalConfigYAML("metadata:\n  keep_images: false\nscreenshot_handling:\n  screens: many\n", cfg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "config: decode screenshot handling yaml: yaml: line 4: cannot unmarshal !!str into int64");
  EXPECT_EQ(cfg, before);

  auto j = UnmarshalConfigJSON(R"({"Metadata":{"KeepImages":false},"MainSettings":{"InputHistoryLimit":"x"}})", cfg);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().message().rfind("config: decode main settings json: ", 0), 0u);
  EXPECT_EQ(cfg, before);
}

TEST(SectionDecoding, OtherSectionsKeepWhatTheInputDoesNotSet) {
  Config cfg = DefaultConfig();
  ASSERT_TRUE(UnmarshalConfigYAML("post_upload:\n  inject_delay: 5\nunknown_section: 1\nlogging:\n  bogus: 1\n", cfg));
  EXPECT_EQ(cfg.PostUpload.InjectDelay, 5);
  EXPECT_TRUE(cfg.PostUpload.CrossSeeding);
  EXPECT_EQ(cfg.Logging.Level, "info");
}

TEST(SectionDecoding, YAMLScalarForms) {
  Config cfg;
  ASSERT_TRUE(UnmarshalConfigYAML(
      "metadata:\n  keep_images: yes\n  only_id: 'off'\n  bluray_score: 90\n"
      "screenshot_handling:\n  screens: 0x10\n"
      "description_settings:\n  screens_per_row: 3\n",
      cfg));
  EXPECT_TRUE(cfg.Metadata.KeepImages);
  EXPECT_FALSE(cfg.Metadata.OnlyID);
  EXPECT_EQ(cfg.Metadata.BlurayScore, 90.0);
  EXPECT_EQ(cfg.ScreenshotHandling.Screens, 16);
  EXPECT_EQ(cfg.Description.ScreensPerRow, "3");
  EXPECT_FALSE(UnmarshalConfigYAML("screenshot_handling:\n  screens: 2.5\n", cfg));
  EXPECT_FALSE(UnmarshalConfigYAML("metadata:\n  keep_images: 1\n", cfg));
}

TEST(WholeConfig, YAMLAndJSONRoundTrip) {
  Config cfg = DefaultConfig();
  cfg.MainSettings.TMDBAPI = "t\"with\nbreaks\t\\ é☃ 🎬 \x01";
  cfg.ImageHosting.ReelflixEnabled = true;
  cfg.Metadata.BlurayScore = 0.1;
  cfg.ClientSetup.InjectClients = CSVList{"a", "b"};
  cfg.Trackers.DefaultTrackers = CSVList{"BLU"};
  cfg.Trackers.Trackers["BLU"].APIKey = "key";
  cfg.Trackers.Trackers["BLU"].Unknown = std::map<std::string, json::Value>{{"extra", json::Value::String("v")}};
  cfg.TorrentClients["qbittorrent"].QbitURL = "http://h";
  cfg.TorrentClients["qbittorrent"].QbitPort = 8080;

  // The writers emit the canonical client map, so compare against what one save gives.
  Config canonical;
  ASSERT_TRUE(UnmarshalConfigJSON(MarshalConfigJSON(cfg).value(), canonical));

  auto yaml = MarshalConfigYAML(canonical);
  ASSERT_TRUE(yaml) << yaml.error().message();
  Config from_yaml;
  auto r = UnmarshalConfigYAML(*yaml, from_yaml);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(from_yaml, canonical);

  Config from_json;
  ASSERT_TRUE(UnmarshalConfigJSON(MarshalConfigJSON(canonical).value(), from_json));
  EXPECT_EQ(from_json, canonical);
  EXPECT_EQ(canonical.Trackers.Trackers["BLU"].Unknown, cfg.Trackers.Trackers["BLU"].Unknown);
}

TEST(WholeConfig, JSONUsesSectionFieldNamesInOrder) {
  auto text = MarshalConfigJSON(Config{});
  ASSERT_TRUE(text);
  json::Value v = *json::Parse(*text);
  std::vector<std::string> keys;
  for (const json::Member& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, ConfigSectionNames());
  EXPECT_NE(text->find(R"("Description":{"AddLogo":false)"), std::string::npos);
}

TEST(ConditionalHosts, OptInHosts) {
  ImageHostingConfig h;
  h.LostimgEnabled = true;
  EXPECT_EQ(h.ConditionalHostConfigured(" Lostimg "), std::make_pair(false, true));
  h.LostimgAPI = "k";
  EXPECT_EQ(h.ConditionalHostConfigured("lostimg"), std::make_pair(true, true));
  EXPECT_EQ(h.ConditionalHostConfigured("imgbb"), std::make_pair(false, false));
  h.ReelflixAPI = "k";
  EXPECT_EQ(h.ConditionalHostConfigured("REELFLIX"), std::make_pair(false, true));
}

}  // namespace model_test
}  // namespace strev::config
