// Which workflow areas a configuration change invalidates.
#include "webserver/config_impact.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/catalog.h"

namespace strev::webserver {
namespace config_impact_test {

config::Config Base() {
  auto base = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(base) << base.error().message();
  config::Config c = base ? *base : config::Config{};
  c.Trackers.Trackers["AAA"].Password = "first";
  c.Trackers.Trackers["AAA"].ImageHost = "imgbox";
  c.Trackers.Trackers["BBB"].Username = "someone";
  return c;
}

std::string Render(const std::vector<api::ConfigImpactDetail> &details) {
  std::string out;
  for (const auto &d : details) {
    if (!out.empty()) out += " ";
    out += d.Kind.str();
    if (!d.TrackerIDs.empty()) {
      out += "{";
      for (size_t i = 0; i < d.TrackerIDs.size(); ++i) out += (i ? "," : "") + d.TrackerIDs[i].str();
      out += "}";
    }
  }
  return out;
}

TEST(ConfigImpactTest, EachChangeNamesTheAreasItInvalidates) {
  struct Case {
    const char *name;
    std::function<void(config::Config &)> edit;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"identical", [](config::Config &) {}, ""},
      {"screenshot count", [](config::Config &c) { c.ScreenshotHandling.Screens += 3; }, "screenshot_selection"},
      {"screenshot capture",
       [](config::Config &c) { c.ScreenshotHandling.FrameOverlay = !c.ScreenshotHandling.FrameOverlay; },
       "screenshot_capture"},
      {"one tracker's password", [](config::Config &c) { c.Trackers.Trackers["AAA"].Password = "second"; },
       "trackers{AAA}"},
      {"default tracker list", [](config::Config &c) { c.Trackers.DefaultTrackers.push_back("AAA"); }, "trackers"},
      {"preferred tracker", [](config::Config &c) { c.Trackers.PreferredTracker = "BBB"; }, "trackers"},
      {"a tracker added", [](config::Config &c) { c.Trackers.Trackers["CCC"].Username = "new"; },
       "image_hosting trackers{CCC}"},
      {"a tracker removed", [](config::Config &c) { c.Trackers.Trackers.erase("BBB"); }, "image_hosting trackers{BBB}"},
      {"torrent creation threads", [](config::Config &c) { c.TorrentCreation.PlenkThreads += 4; }, ""},
      {"rehash cooldown", [](config::Config &c) { c.TorrentCreation.RehashCooldown += 10; }, "trackers"},
      {"tracker image host", [](config::Config &c) { c.Trackers.Trackers["AAA"].ImageHost = "ptpimg"; },
       "image_hosting trackers{AAA}"},
      {"TMDB key", [](config::Config &c) { c.MainSettings.TMDBAPI = "other-key"; }, "provider"},
      {"scene detection", [](config::Config &c) { c.MainSettings.SceneDetection = !c.MainSettings.SceneDetection; },
       "provider"},
      {"description", [](config::Config &c) { c.Description.CustomSignature = "sig"; }, "description"},
      {"client setup", [](config::Config &c) { c.ClientSetup.DefaultClient = "other"; }, "client_injection"},
      {"logging level", [](config::Config &c) { c.Logging.Level = c.Logging.Level == "debug" ? "info" : "debug"; },
       "presentation"},
      {"input history limit", [](config::Config &c) { c.MainSettings.InputHistoryLimit += 1; }, "presentation"},
      {"database path", [](config::Config &c) { c.MainSettings.DBPath = "/elsewhere/db.sqlite"; }, ""},
      {"two areas at once",
       [](config::Config &c) {
         c.ScreenshotHandling.Screens += 1;
         c.MainSettings.TMDBAPI = "k";
       },
       "provider screenshot_selection"},
  };
  const config::Config before = Base();
  for (const auto &tc : cases) {
    config::Config after = before;
    tc.edit(after);
    EXPECT_EQ(Render(configImpactDetails(before, after)), tc.want) << tc.name;
  }
}

TEST(ConfigImpactTest, ValueEqualityIsByCanonicalEncoding) {
  config::CSVList a({"x", "y"});
  config::CSVList b({"x", "y"});
  config::CSVList c({"y", "x"});
  EXPECT_TRUE(configValueEqual(a, b));
  EXPECT_FALSE(configValueEqual(a, c));
  // A value that cannot be encoded equals nothing, not even itself.
  config::MetadataConfig nan;
  nan.BlurayScore = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(configValueEqual(nan, nan));
}

}  // namespace config_impact_test
}  // namespace strev::webserver
