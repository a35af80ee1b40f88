#include <gtest/gtest.h>

#include "config/config.h"
#include "config/imported.h"
#include "config/tree.h"
#include "json/codec.h"

namespace strev::config {
namespace yaml_bounds_test {

// Nine levels of nine aliases each: about 387 million nodes once expanded, from under 1 KiB.
std::string BillionLaughs() {
  std::string doc = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    doc += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 1; k < 9; ++k) doc += ", " + prev;
    doc += "]\n";
  }
  return doc + "trackers:\n  BLU:\n    custom: *a9\n";
}

TEST(YamlBounds, AliasExpansionIsCapped) {
  const std::string doc = BillionLaughs();
  ASSERT_LT(doc.size(), 1024u);
  Config cfg;
  auto r = UnmarshalConfigYAML(doc, cfg);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("aliases expand the document by more than"), std::string::npos)
      << r.error().message();
}

// Few nodes, many bytes: a 16 KiB scalar copied 100 × 100 times through two aliases would make
// 160 MB of tree from a document of 17 KiB.
TEST(YamlBounds, AliasCopiesAreCountedInBytes) {
  std::string doc = "big: &b \"" + std::string(16384, 'x') + "\"\nl1: &l1 [*b";
  for (int i = 1; i < 100; ++i) doc += ", *b";
  doc += "]\nl2: [*l1";
  for (int i = 1; i < 100; ++i) doc += ", *l1";
  doc += "]\n";
  ASSERT_LT(doc.size(), 20000u);
  auto tree = ParseYAMLTree(doc);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message(), "yaml: aliases expand the document by more than 8388608 bytes");
}

// Without aliases the size of the text bounds the tree: a document of many small nodes within
// the import limit is read whole.
TEST(YamlBounds, ManyNodesWithoutAliasesAreRead) {
  std::string doc = "[1";
  for (int i = 1; i < 210000; ++i) doc += ",1";
  doc += "]\n";
  ASSERT_LE(doc.size(), kMaxImportBytes);
  auto tree = ParseYAMLTree(doc);
  ASSERT_TRUE(tree) << tree.error().message();
  EXPECT_EQ(tree->as_array().size(), 210000u);
}

TEST(YamlBounds, SmallAliasUseStillWorks) {
  Config cfg;
  auto r = UnmarshalConfigYAML(
      "groups: &g [A, B]\n"
      "trackers:\n  NEWSITE:\n    dupe_bypass_groups: *g\n    personal_release_groups: *g\n",
      cfg);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(cfg.Trackers.Trackers["NEWSITE"].PersonalReleaseGroups, (std::vector<std::string>{"A", "B"}));
}

TEST(YamlBounds, NestingIsCapped) {
  std::string deep = "trackers:\n  BLU:\n    custom: ";
  deep += std::string(200, '[') + std::string(200, ']') + "\n";
  Config cfg;
  auto r = UnmarshalConfigYAML(deep, cfg);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("nests deeper than"), std::string::npos) << r.error().message();
}

TEST(YamlBounds, SelfReferenceDoesNotLoop) {
  Config cfg;
  auto r = UnmarshalConfigYAML("trackers:\n  BLU:\n    custom: &a [*a]\n", cfg);
  EXPECT_FALSE(r);
}

TEST(JsonBounds, DeepValuesAreRefusedInBothFormsAlike) {
  auto nested = [](int levels) {
    return R"({"Trackers":{"Trackers":{"NEWSITE":{"custom":)" + std::string(levels, '[') + std::string(levels, ']') +
           "}}}}";
  };
  Config cfg;
  auto ok = UnmarshalConfigJSON(nested(40), cfg);
  ASSERT_TRUE(ok) << ok.error().message();
  // What JSON accepted survives a YAML export and import.
  Config back;
  auto r = UnmarshalConfigYAML(MarshalConfigYAML(cfg).value(), back);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(back.Trackers.Trackers["NEWSITE"].Unknown, cfg.Trackers.Trackers["NEWSITE"].Unknown);
  EXPECT_FALSE(UnmarshalConfigJSON(nested(100), cfg));

  // A value parsed elsewhere without the document bound is still refused by the entry decoder.
  TrackersConfig trackers;
  auto deep = json::Unmarshal(R"({"Trackers":{"X":{"custom":)" + std::string(60, '[') + std::string(60, ']') + "}}}",
                              trackers);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(),
            R"(config: unmarshal tracker config from json: value of "custom" nests deeper than 56 levels)");
}

TEST(YamlErrors, NameLinesAndKindsButNeverValues) {
  struct Case {
    std::string doc;
    std::string want;
  };
  const Case cases[] = {
      {"metadata:\n  keep_images: hunter2secret\n", "yaml: line 2: cannot unmarshal !!str into bool"},
      {"main_settings:\n  input_history_limit: [hunter2secret]\n",
       "config: decode main settings yaml: yaml: line 2: cannot unmarshal !!seq into int64"},
      {"metadata:\n  btn_api: {k: hunter2secret}\n", "yaml: line 2: cannot unmarshal !!map into string"},
      {"metadata:\n  btn_api: a\n  btn_api: b\n", "yaml: line 2: mapping key \"btn_api\" already defined"},
      {"metadata: \"hunter2secret\\q\"\n", "yaml: line 1: unknown escape character"},
      {"- [\n", "yaml: line 2: end of sequence flow not found"},
  };
  for (const Case& c : cases) {
    Config cfg;
    auto r = UnmarshalConfigYAML(c.doc, cfg);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << r.error().message();
    EXPECT_EQ(r.error().message().find("hunter2"), std::string::npos) << r.error().message();
  }
}

}  // namespace yaml_bounds_test
}  // namespace strev::config
