#include <gtest/gtest.h>

#include "config/catalog.h"
#include "config/defaults.h"

namespace strev::config {
namespace catalog_test {

using Strings = std::vector<std::string>;

Strings FieldKeys(const TrackerSchema& schema) {
  Strings keys;
  for (const TrackerFieldSchema& f : schema.Fields) keys.push_back(f.JSONKey);
  return keys;
}

const TrackerSchema& SchemaNamed(const std::vector<TrackerSchema>& schemas, std::string_view name) {
  for (const TrackerSchema& s : schemas) {
    if (s.Name == name) return s;
  }
  ADD_FAILURE() << "no schema " << name;
  return schemas.front();
}

TEST(Catalog, HoldsSixtySevenSchemasInFileOrder) {
  auto schemas = OrderedTrackerSchemas();
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 67u);
  EXPECT_EQ(schemas->front().Name, "ACM");
  EXPECT_EQ(schemas->back().Name, "ZNTH");
  EXPECT_TRUE(std::is_sorted(schemas->begin(), schemas->end(),
                             [](const TrackerSchema& a, const TrackerSchema& b) { return a.Name < b.Name; }));

  EXPECT_EQ(FieldKeys(SchemaNamed(*schemas, "BLU")),
            (Strings{"LinkDirName", "APIKey", "Anon", "FaviconURL", "ImageHost", "TorrentClient", "DupeBypassGroups",
                     "PersonalReleaseGroups", "InternalGroups"}));
  const TrackerSchema& ptp = SchemaNamed(*schemas, "PTP");
  const auto api_key = std::find_if(ptp.Fields.begin(), ptp.Fields.end(),
                                    [](const TrackerFieldSchema& f) { return f.YAMLKey == "ApiKey"; });
  ASSERT_NE(api_key, ptp.Fields.end());
  EXPECT_EQ(api_key->JSONKey, "ApiKey");
  EXPECT_TRUE(api_key->Activation);
  EXPECT_EQ(ptp.Fields[1].Default, json::Value::Bool(true)) << "add_web_source_to_desc";
  EXPECT_EQ(SchemaNamed(*schemas, "TVC").Fields[1].Default.number_literal(), "2");
  EXPECT_EQ(SchemaNamed(*schemas, "BLU").Fields.back().Default, json::Value::MakeArray());
}

TEST(Catalog, EverySchemaHasAnActivationField) {
  auto schemas = OrderedTrackerSchemas();
  ASSERT_TRUE(schemas);
  for (const TrackerSchema& s : *schemas) {
    EXPECT_TRUE(std::any_of(s.Fields.begin(), s.Fields.end(), [](const TrackerFieldSchema& f) { return f.Activation; }))
        << s.Name;
  }
}

TEST(TrackerConfigured, ActivationFieldsDecide) {
  auto schemas = OrderedTrackerSchemas();
  ASSERT_TRUE(schemas);
  const auto& fields = SchemaNamed(*schemas, "ACM").Fields;
  TrackerConfig t;
  t.Anon = true;
  EXPECT_FALSE(TrackerConfigured(fields, t));
  t.AnnounceURL = "   ";
  EXPECT_FALSE(TrackerConfigured(fields, t));
  t.AnnounceURL = "https://a/announce";
  EXPECT_TRUE(TrackerConfigured(fields, t));
  TrackerConfig passkey_only;
  passkey_only.Passkey = "p";
  EXPECT_FALSE(TrackerConfigured(fields, passkey_only)) << "ACM lists no passkey field";
}

TEST(Lookups, ByNameAndBTNToken) {
  std::map<std::string, TrackerConfig> trackers;
  trackers["btn"].APIKey = "lower";
  trackers["Btn"].APIKey = " mixed ";
  EXPECT_EQ(trackerAPIKeyByName(trackers, "BTN"), "mixed") << "Btn sorts before btn";
  EXPECT_EQ(TrackerConfigByName(trackers, " btn ")->APIKey, "lower");
  EXPECT_EQ(TrackerConfigByName(trackers, "BTN")->APIKey, " mixed ");
  EXPECT_FALSE(TrackerConfigByName(trackers, "HDB").has_value());
  EXPECT_EQ(sortedASCIITrackerAliases(trackers, "BTN"), (Strings{"Btn", "btn"}));

  Config cfg;
  cfg.Metadata.BTNAPI = " legacy ";
  EXPECT_EQ(ResolveBTNAPIToken(cfg), "legacy");
  cfg.Trackers.Trackers = trackers;
  EXPECT_EQ(ResolveBTNAPIToken(cfg), "mixed");
}

TEST(Merge, DefaultsIntoThemselvesChangeNothing) {
  Config cfg = embeddedTemplateCopy().value();
  const Config before = cfg;
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->Changed);
  EXPECT_TRUE(report->Sections.empty());
  EXPECT_EQ(cfg, before);
}

TEST(Merge, AddsMissingTrackersButNeverFillsPresentOnes) {
  Config cfg;
  cfg.Trackers.Trackers["PTP"].PTPAPIUser = "me";
  cfg.Trackers.Trackers["blu"].APIKey = "k";
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Sections, Strings{"Trackers"});
  EXPECT_EQ(cfg.Trackers.Trackers.size(), 67u) << "blu stands for BLU";
  EXPECT_FALSE(cfg.Trackers.Trackers.contains("BLU"));
  EXPECT_FALSE(cfg.Trackers.Trackers["PTP"].AddWebSourceToDesc) << "present entries are left unchanged";
  EXPECT_TRUE(cfg.Trackers.Trackers["HDB"].ImgRehost);
}

TEST(Merge, MovesOlderBTNToken) {
  Config cfg = embeddedTemplateCopy().value();
  cfg.Metadata.BTNAPI = " tok ";
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  ASSERT_TRUE(report);
  EXPECT_EQ(cfg.Trackers.Trackers["BTN"].APIKey, "tok");
  EXPECT_EQ(cfg.Metadata.BTNAPI, "");
  EXPECT_EQ(report->Sections, (Strings{"Metadata", "Trackers"}));
}

TEST(Merge, ClearsCZTKeysInAnyCase) {
  Config cfg = embeddedTemplateCopy().value();
  cfg.Trackers.Trackers.erase("CZT");
  cfg.Trackers.Trackers["czt"].APIKey = "k";
  cfg.Trackers.Trackers["czt"].AnnounceURL = "u";
  cfg.Trackers.Trackers["czt"].Passkey = "p";
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  ASSERT_TRUE(report);
  EXPECT_EQ(cfg.Trackers.Trackers["czt"].APIKey, "");
  EXPECT_EQ(cfg.Trackers.Trackers["czt"].AnnounceURL, "");
  EXPECT_EQ(cfg.Trackers.Trackers["czt"].Passkey, "p");
  EXPECT_FALSE(cfg.Trackers.Trackers.contains("CZT"));
  EXPECT_EQ(report->Sections, Strings{"Trackers"});
}

TEST(Merge, MovesOlderReelflixImageHosting) {
  Config cfg = embeddedTemplateCopy().value();
  cfg.Trackers.Trackers["RF"].ImgAPI = "img";
  cfg.Trackers.Trackers["RF"].ImageHost = " Reelflix ";
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  ASSERT_TRUE(report);
  EXPECT_EQ(cfg.ImageHosting.ReelflixAPI, "img");
  EXPECT_TRUE(cfg.ImageHosting.ReelflixEnabled);
  EXPECT_EQ(cfg.Trackers.Trackers["RF"].ImgAPI, "");
  EXPECT_EQ(cfg.Trackers.Trackers["RF"].ImageHost, "");
  EXPECT_EQ(report->Sections, (Strings{"ImageHosting", "Trackers"}));

  Config kept = embeddedTemplateCopy().value();
  kept.ImageHosting.ReelflixAPI = "mine";
  kept.Trackers.Trackers["RF"].ImgAPI = "img";
  ASSERT_TRUE(MergeMissingTrackerDefaults(kept));
  EXPECT_EQ(kept.ImageHosting.ReelflixAPI, "mine");
  EXPECT_EQ(kept.Trackers.Trackers["RF"].ImgAPI, "");
}

TEST(LoadEmbeddedDefaultConfig, ReturnsIndependentCopies) {
  Config a = LoadEmbeddedDefaultConfig().value();
  Config b = LoadEmbeddedDefaultConfig().value();
  a.Trackers.Trackers.clear();
  EXPECT_EQ(b.Trackers.Trackers.size(), 67u);
}

}  // namespace catalog_test
}  // namespace strev::config
