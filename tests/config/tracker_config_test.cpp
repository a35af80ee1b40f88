#include <gtest/gtest.h>

#include "config/config.h"
#include "config/tracker_config.h"
#include "json/codec.h"

namespace strev::config {
namespace tracker_config_test {

using Strings = std::vector<std::string>;

Result<TrackersConfig> TrackersFromYAML(std::string_view body) {
  Config cfg;
  TRY(UnmarshalConfigYAML("trackers:\n" + std::string(body), cfg));
  return cfg.Trackers;
}

Result<TrackersConfig> TrackersFromJSON(std::string_view text) {
  TrackersConfig t;
  TRY(json::Unmarshal(text, t));
  return t;
}

json::Value TrackersJSON(const TrackersConfig& t) {
  auto text = json::Marshal(t);
  EXPECT_TRUE(text) << text.error().message();
  return *json::Parse(*text);
}

TEST(TrackersYAML, DefaultListPreferredAndEntries) {
  auto t = TrackersFromYAML(
      "  default_trackers: 'BLU, AITHER ,'\n"
      "  preferred_tracker:\n"
      "  BLU:\n"
      "    api_key: x\n");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(Strings(t->DefaultTrackers), (Strings{"BLU", "AITHER"}));
  EXPECT_EQ(t->PreferredTracker, "");
  ASSERT_EQ(t->Trackers.size(), 1u);
  EXPECT_EQ(t->Trackers["BLU"].APIKey, "x");
}

TEST(TrackersYAML, DefaultListFromSequenceOfAnyScalars) {
  auto t = TrackersFromYAML("  default_trackers: [' BLU ', '', 7, true, ~]\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(Strings(t->DefaultTrackers), (Strings{"BLU", "7", "true"}));
}

TEST(TrackersYAML, NestedTrackersMappingReplacesOuterEntries) {
  auto t = TrackersFromYAML(
      "  BLU:\n    api_key: outer\n"
      "  AITHER:\n    api_key: kept\n"
      "  trackers:\n    BLU:\n      api_key: inner\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Trackers["BLU"].APIKey, "inner");
  EXPECT_EQ(t->Trackers["AITHER"].APIKey, "kept");
  EXPECT_FALSE(t->Trackers.contains("trackers"));
}

TEST(TrackersYAML, RetiredTrackerAndDeprecatedFieldsAreDropped) {
  auto t = TrackersFromYAML(
      "  default_trackers: [THR, BLU]\n"
      "  preferred_tracker: ' thr '\n"
      "  THR:\n    api_key: x\n"
      "  BLU:\n    url: https://old\n    pronfo_theme: t\n    api_key: k\n");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_FALSE(t->Trackers.contains("THR"));
  EXPECT_EQ(Strings(t->DefaultTrackers), Strings{"BLU"});
  EXPECT_EQ(t->PreferredTracker, "");
  EXPECT_FALSE(t->Trackers["BLU"].Unknown.has_value());
  EXPECT_EQ(t->Trackers["BLU"].APIKey, "k");
}

TEST(TrackersYAML, KeyOfTheOtherFormatIsDropped) {
  auto t = TrackersFromYAML("  BLU:\n    APIKey: x\n    AnnounceURL: y\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Trackers["BLU"].APIKey, "");
  EXPECT_FALSE(t->Trackers["BLU"].Unknown.has_value());
}

TEST(UnknownKeys, SurviveYAMLAndJSONRoundTrips) {
  auto t = TrackersFromYAML(
      "  BLU:\n    api_key: k\n    custom_flag: 7\n    custom_list: [a, 1]\n    custom_map: {x: true}\n"
      "  NEWSITE:\n    api_key: n\n    site_option: 'yes'\n");
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_TRUE(t->Trackers["BLU"].Unknown.has_value());
  EXPECT_EQ(t->Trackers["BLU"].Unknown->at("custom_flag"), json::Value::Int(7));

  Config cfg;
  cfg.Trackers = *t;
  auto yaml = MarshalConfigYAML(cfg);
  ASSERT_TRUE(yaml);
  Config from_yaml;
  ASSERT_TRUE(UnmarshalConfigYAML(*yaml, from_yaml)) << *yaml;
  EXPECT_EQ(from_yaml.Trackers.Trackers["BLU"].Unknown, t->Trackers["BLU"].Unknown);
  EXPECT_EQ(from_yaml.Trackers.Trackers["NEWSITE"].Unknown, t->Trackers["NEWSITE"].Unknown);

  auto text = MarshalConfigJSON(cfg);
  ASSERT_TRUE(text);
  Config from_json;
  ASSERT_TRUE(UnmarshalConfigJSON(*text, from_json));
  const auto& unknown = *from_json.Trackers.Trackers["BLU"].Unknown;
  EXPECT_EQ(unknown.at("custom_flag").number_literal(), "7");
  EXPECT_EQ(unknown.at("custom_map"), *json::Parse(R"({"x":true})"));
  EXPECT_EQ(from_json.Trackers.Trackers["NEWSITE"].Unknown->at("site_option"), json::Value::String("yes"));
}

TEST(UnknownKeys, JSONMemberThatFillsAFieldIsNotAlsoKeptAsUnknown) {
  // "apikey" fills APIKey (letter case ignored); keeping it as an unknown key as well would
  // write it back next to "APIKey" and let the stale copy win on the next read.
  auto t = TrackersFromJSON(R"({"Trackers":{"NEWSITE":{"apikey":"old"}}})");
  ASSERT_TRUE(t);
  TrackerConfig& entry = t->Trackers["NEWSITE"];
  EXPECT_EQ(entry.APIKey, "old");
  EXPECT_FALSE(entry.Unknown.has_value());
  entry.APIKey = "new";
  auto back = TrackersFromJSON(json::Marshal(*t).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Trackers["NEWSITE"].APIKey, "new");
}

TEST(TrackersJSON, DefaultAndPreferredMembers) {
  auto both = TrackersFromJSON(R"({"DefaultTrackers":["A"],"default_trackers":["B"],"PreferredTracker":" X "})");
  ASSERT_TRUE(both);
  EXPECT_EQ(Strings(both->DefaultTrackers), Strings{"B"});
  EXPECT_EQ(both->PreferredTracker, "X");
  auto text = TrackersFromJSON(R"({"DefaultTrackers":"A,B"})");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->DefaultTrackers.empty());
}

TEST(TrackersJSON, RootMembersAreTrackersOnlyWithoutTrackersMember) {
  auto flat = TrackersFromJSON(R"({"DefaultTrackers":[],"BLU":{"APIKey":"k"},"junk":5})");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->Trackers.size(), 1u);
  EXPECT_EQ(flat->Trackers["BLU"].APIKey, "k");

  auto nested = TrackersFromJSON(R"({"BLU":{"APIKey":"ignored"},"Trackers":{"AITHER":{"APIKey":"a"}}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->Trackers.size(), 1u);
  EXPECT_EQ(nested->Trackers["AITHER"].APIKey, "a");
}

TEST(TrackersJSON, Failures) {
  auto root = TrackersFromJSON("[1]");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message().rfind("config: unmarshal trackers config root: ", 0), 0u);
  auto map = TrackersFromJSON(R"({"Trackers":"x"})");
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().message().rfind("config: unmarshal trackers map: ", 0), 0u);
  auto groups = TrackersFromJSON(R"({"Trackers":{"BLU":{"DupeBypassGroups":"a,b"}}})");
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error().message().rfind("config: unmarshal tracker config from json: ", 0), 0u);
}

TEST(GroupLists, NormalisedOnReadAndWrite) {
  EXPECT_EQ(normalizeTrackerGroupList({"-NTb", "ntb", " FLUX ", "-"}), (Strings{"NTb", "FLUX"}));
  TrackersConfig t;
  t.Trackers["NEWSITE"].DupeBypassGroups = CSVList{"-GRP", "grp", " Other "};
  auto back = TrackersFromJSON(json::Marshal(t).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(Strings(back->Trackers["NEWSITE"].DupeBypassGroups), (Strings{"GRP", "Other"}));
}

TEST(AllowedKeys, DefaultTrackerWritesItsKeysGlobalsAndWhatIsSet) {
  TrackerConfig entry;
  entry.APIKey = "k";
  TrackersConfig t;
  t.Trackers["BLU"] = entry;
  t.Trackers["blu-like"] = entry;
  const json::Value out = TrackersJSON(t);
  const json::Value* blu = out.Find("Trackers")->Find("BLU");
  ASSERT_NE(blu, nullptr);
  EXPECT_EQ(blu->as_object().size(), 10u) << "3 default keys + 7 global keys";
  EXPECT_EQ(blu->Find("ModQ"), nullptr);
  EXPECT_EQ(out.Find("Trackers")->Find("blu-like")->as_object().size(), 47u);
}

TEST(AllowedKeys, ASettingTheDefaultEntryDoesNotListIsKeptNotDropped) {
  TrackersConfig t;
  t.Trackers["BLU"].ModQ = true;
  t.Trackers["BLU"].InjectDelay = 0;  // set, although zero
  t.Trackers["BLU"].LoginAnswer = "a";
  auto back = TrackersFromJSON(json::Marshal(t).value());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Trackers["BLU"].ModQ);
  EXPECT_EQ(back->Trackers["BLU"].InjectDelay, std::optional<int64_t>(0));
  EXPECT_EQ(back->Trackers["BLU"].LoginAnswer, "a");

  Config cfg;
  cfg.Trackers = t;
  Config from_yaml;
  ASSERT_TRUE(UnmarshalConfigYAML(MarshalConfigYAML(cfg).value(), from_yaml));
  EXPECT_TRUE(from_yaml.Trackers.Trackers["BLU"].ModQ);
  EXPECT_EQ(from_yaml.Trackers.Trackers["BLU"].InjectDelay, std::optional<int64_t>(0));
}

TEST(AllowedKeys, Tables) {
  auto blu = trackerAllowedYAMLKeys("BLU");
  ASSERT_TRUE(blu);
  EXPECT_EQ(blu->size(), 10u);
  EXPECT_TRUE(blu->contains("internal"));
  EXPECT_FALSE(trackerAllowedYAMLKeys("blu").has_value());
  auto ptp = trackerAllowedJSONKeys("PTP");
  ASSERT_TRUE(ptp);
  EXPECT_TRUE(ptp->contains("ApiKey"));
  EXPECT_TRUE(ptp->contains("ApiUser"));
  EXPECT_FALSE(ptp->contains("APIKey"));
}

TEST(KeyCollisions, TrackerKeysThatDifferOnlyInCaseAreRefused) {
  auto yaml = TrackersFromYAML("  BLU:\n    api_key: a\n  blu:\n    api_key: b\n");
  ASSERT_FALSE(yaml);
  EXPECT_EQ(yaml.error().message(), R"(config: tracker keys "BLU" and "blu" differ only in letter case)");
  auto json = TrackersFromJSON(R"({"Trackers":{"BLU":{},"Blu ":{}}})");
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().message(), R"(config: tracker keys "BLU" and "Blu " differ only in letter case)");
  EXPECT_TRUE(TrackersFromJSON(R"({"Trackers":{"BLU":{},"BLUTV":{}}})"));
}

TEST(RemoveRetiredTrackerSettings, CleansEveryPlace) {
  TrackersConfig t;
  t.DefaultTrackers = CSVList{" THR", "BLU"};
  t.PreferredTracker = "Thr";
  t.Trackers["THR"] = {};
  t.Trackers["BLU"].Unknown = std::map<std::string, json::Value>{{"URL", json::Value::String("x")},
                                                                 {"keep", json::Value::Bool(true)}};
  RemoveRetiredTrackerSettings(t);
  EXPECT_EQ(Strings(t.DefaultTrackers), Strings{"BLU"});
  EXPECT_EQ(t.PreferredTracker, "");
  EXPECT_FALSE(t.Trackers.contains("THR"));
  EXPECT_EQ(t.Trackers["BLU"].Unknown->size(), 1u);
}

TEST(EntryDecoders, GenericMaps) {
  json::Value map = *json::Parse(R"({"api_key":"k","url":"x","other":1})");
  auto from_yaml = decodeTrackerConfigFromYAML(map);
  ASSERT_TRUE(from_yaml);
  EXPECT_EQ(from_yaml->APIKey, "k");
  EXPECT_EQ(map.Find("url"), nullptr) << "deprecated fields are deleted from the map passed in";
  EXPECT_EQ(from_yaml->Unknown->size(), 1u);

  json::Value jmap = *json::Parse(R"({"APIKey":"k","api_key":"dropped"})");
  auto from_json = decodeTrackerConfigFromJSON(jmap);
  ASSERT_TRUE(from_json);
  EXPECT_EQ(from_json->APIKey, "k");
  EXPECT_FALSE(from_json->Unknown.has_value());

  auto as_map = trackerConfigToYAMLMap(*from_json);
  ASSERT_TRUE(as_map);
  EXPECT_EQ(as_map->as_object().size(), 47u);
  EXPECT_EQ(*as_map->Find("api_key"), json::Value::String("k"));
}

}  // namespace tracker_config_test
}  // namespace strev::config
