#include <gtest/gtest.h>

#include "config/config.h"
#include "config/lists.h"
#include "json/codec.h"

namespace strev::config {
namespace lists_test {

using Strings = std::vector<std::string>;

Strings ClientListsFromYAML(std::string_view value) {
  Config cfg;
  auto ok = UnmarshalConfigYAML("client_setup:\n  injecting_client_list: " + std::string(value) + "\n", cfg);
  EXPECT_TRUE(ok) << ok.error().message();
  return cfg.ClientSetup.InjectClients;
}

TEST(SplitCSV, TrimsAndDropsEmptyPieces) {
  EXPECT_EQ(splitCSV("a, ,b,"), (Strings{"a", "b"}));
  EXPECT_EQ(splitCSV(""), Strings{});
  EXPECT_EQ(splitCSV(" x "), Strings{"x"});
}

TEST(CSVListYAML, ScalarIsACommaList) { EXPECT_EQ(ClientListsFromYAML("' A, ,B,'"), (Strings{"A", "B"})); }

TEST(CSVListYAML, SequenceEntriesAreTakenAsWritten) {
  EXPECT_EQ(ClientListsFromYAML("[' A', '']"), (Strings{" A", ""}));
}

TEST(CSVListYAML, MappingAndNestedListsFail) {
  Config cfg;
  auto mapping = UnmarshalConfigYAML("client_setup:\n  injecting_client_list: {a: 1}\n", cfg);
  ASSERT_FALSE(mapping);
  EXPECT_EQ(mapping.error().message(), "config: expected list or string");
  auto nested = UnmarshalConfigYAML("client_setup:\n  injecting_client_list: [[a]]\n", cfg);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(), "config: expected scalar list entry");
}

TEST(StringListYAML, ScalarIsOneEntry) {
  Config cfg;
  ASSERT_TRUE(UnmarshalConfigYAML("torrent_clients:\n  q:\n    local_path: 'x,y'\n    remote_path: ''\n", cfg));
  EXPECT_EQ(cfg.TorrentClients["q"].LocalPath, (Strings{"x,y"}));
  EXPECT_EQ(cfg.TorrentClients["q"].RemotePath, (Strings{""}));
}

TEST(StringListJSON, AcceptsArrayOrString) {
  struct Case {
    std::string json;
    bool ok;
    Strings want;
  };
  const Case cases[] = {
      {R"(["a","b"])", true, {"a", "b"}},
      {R"("one")", true, {"one"}},
      {"null", true, {}},
      {"5", false, {}},
      {R"(["a",1])", false, {}},
  };
  for (const Case& c : cases) {
    StringList list;
    auto r = json::Unmarshal(c.json, list);
    EXPECT_EQ(bool(r), c.ok) << c.json;
    if (!r) {
      EXPECT_EQ(r.error().message(), "config: expected string list or string") << c.json;
    } else {
      EXPECT_EQ(Strings(list), c.want) << c.json;
    }
  }
}

TEST(CSVListJSON, RequiresAnArray) {
  CSVList list;
  EXPECT_TRUE(json::Unmarshal(R"(["a"])", list));
  EXPECT_FALSE(json::Unmarshal(R"("a,b")", list));
}

TEST(ConfigJSONMembers, LetterCaseIsIgnoredButUnderscoresAreNot) {
  Config upper;
  ASSERT_TRUE(UnmarshalConfigJSON(R"({"MAINSETTINGS":{"TMDBAPI":"k"}})", upper));
  EXPECT_EQ(upper.MainSettings.TMDBAPI, "k");
  Config underscored;
  ASSERT_TRUE(UnmarshalConfigJSON(R"({"main_settings":{"TMDBAPI":"k"}})", underscored));
  EXPECT_EQ(underscored.MainSettings.TMDBAPI, "");
}

TEST(ConfigJSONMembers, ExactMatchWinsOverFold) {
  // "APIKey" and "ApiKey" are two fields that differ only in letter case.
  TrackerConfig entry;
  ASSERT_TRUE(json::Unmarshal(R"({"ApiKey":"ptp","APIKey":"plain"})", entry));
  EXPECT_EQ(entry.APIKey, "plain");
  EXPECT_EQ(entry.PTPAPIKey, "ptp");
}

TEST(ConfigJSONWriting, EscapesMarkupCharacters) {
  Config cfg;
  cfg.Description.CustomSignature = "<b>&</b>";
  auto text = MarshalConfigJSON(cfg);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"(\u003cb\u003e\u0026\u003c/b\u003e)"), std::string::npos);
}

}  // namespace lists_test
}  // namespace strev::config
