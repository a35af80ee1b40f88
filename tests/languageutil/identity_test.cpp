// Comparing, counting and listing languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languageutil/languageutil.h"

namespace strev::languageutil {
namespace identity_test {

using List = std::vector<std::string>;

TEST(IdentifiedTest, OneRealLanguage) {
  const std::pair<std::string, bool> cases[] = {
      {"en", true},          {"English (Forced)", true}, {"pt-BR", true},  {"cmn", true},
      {"zxx", true},         {"zh", true},  // a macrolanguage is one language
      {"und", false},        {"mul", false},             {"mis", false},   {"sgn", false},  // collection
      {"afa", false},        {"Afro-Asiatic (Other)", false},                                // collection
      {"", false},           {"Klingonish", false},      {"und-US", false}, {"qaa", false},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(IsIdentifiedLanguage(value), want) << value;
}

TEST(SameLanguageTest, Pairs) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"eng", "English (Forced)", true},
      {"fre", "French", true},
      {"fr", "fr-CA", true},  // the code is the base language
      {"pt-BR", "Portuguese [pt-PT]", true},
      {"iw", "Hebrew", true},
      {"Chinese (Simplified)", "zh-Hant", true},
      {"cmn", "zh", false},  // a member is not its macrolanguage
      {"en", "de", false},
      // One side resolves, the other does not.
      {"en", "Klingonish", false},
      {"Klingonish", "en", false},
      {"und", "", false},
      // Neither resolves: name keys decide, but never for an empty first value.
      {" Klingonish ", "klingonish", true},
      {"Klingonish (Forced)", "klingonish", true},
      {"Klingonish", "Vulcanish", false},
      {"", "", false},
      {"", "Klingonish", false},
      {"Klingonish", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameLanguage(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(SameLanguageTest, ContainsScansForAMatch) {
  EXPECT_TRUE(ContainsLanguage({"de", "Klingonish", "fre"}, "French (Full)"));
  EXPECT_TRUE(ContainsLanguage({"de", " klingonish"}, "Klingonish"));
  EXPECT_FALSE(ContainsLanguage({"de", "", "es"}, "French"));
  EXPECT_FALSE(ContainsLanguage({""}, ""));
  EXPECT_FALSE(ContainsLanguage({}, "en"));
}

TEST(ListTest, NormalizeLanguageList) {
  struct Case {
    List values;
    List want;
  };
  const Case cases[] = {
      {{"English, French", "english"}, {"English", "French"}},
      {{"Klingonish"}, {"Klingonish"}},
      // Unresolvable parts stay as trimmed text, empty ones go, the first form of a key wins.
      {{" fr , , Klingonish ,klingonish", "FRE"}, {"French", "Klingonish"}},
      {{"pt-BR", "Portuguese [pt-BR]", "pt", "English (Forced)", "en"},
       {"Portuguese [pt-BR]", "Portuguese", "English (Forced)", "English"}},
      // A value that resolves whole is not split.
      {{"Portuguese [pt-BR] (Forced)"}, {"Portuguese [pt-BR] (Forced)"}},
      {{"", " , "}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLanguageList(c.values), c.want);
}

TEST(ListTest, NormalizeLanguageNamesReadsNamesFirst) {
  EXPECT_EQ(NormalizeLanguageNames({"Ga, ga", "GA"}), (List{"Ga [gaa]", "Irish"}));
  EXPECT_EQ(NormalizeLanguageList({"Ga, ga", "GA"}), (List{"Irish"}));
  EXPECT_EQ(NormalizeLanguageNames({"english - full, Deutsch", "ger"}), (List{"English (Full)", "Deutsch", "German"}));
}

TEST(CountTest, LanguageIdentityCount) {
  const std::pair<List, std::size_t> cases[] = {
      {{"en", "English", "eng (Forced)", "und"}, 1},
      {{"en", "fr", "pt-BR", "pt-PT", "Portuguese"}, 3},
      {{"und", "mul", "mis", "sgn", "Klingonish", ""}, 0},
      {{"zxx", "cmn", "zh"}, 3},
      {{}, 0},
  };
  for (const auto& [values, want] : cases) EXPECT_EQ(LanguageIdentityCount(values), want);
}

TEST(MatchKeysTest, CodesElseNameKeys) {
  EXPECT_EQ(LanguageMatchKeys({"English (Forced)", "fr", "eng", "  Klingonish  Forced ", "klingonish forced", "",
                               "pt-BR", "Portuguese", "und"}),
            (List{"en", "fr", "klingonish forced", "pt", "und"}));
  EXPECT_EQ(LanguageMatchKeys({"Klingonish (Full)", "KLINGONISH"}), (List{"klingonish"}));
  EXPECT_EQ(LanguageMatchKeys({}), List{});
}

}  // namespace identity_test
}  // namespace strev::languageutil
