#include "mediaanalyzer/internal/language.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/language_tables.h"

namespace strev::mediaanalyzer {
namespace language_test {

TEST(LanguageTablesTest, HoldEveryRow) {
  EXPECT_EQ(LanguageISO6391CodeCount(), 207u);
  EXPECT_EQ(LanguageNameCount(), 187u);
  for (const char* code : {"deu", "ger"}) EXPECT_EQ(LanguageISO6391Code(code), "de") << code;
  EXPECT_EQ(LanguageName("fil"), "Filipino");
  EXPECT_EQ(LanguageISO6392Name("fil"), "Filipino");
  EXPECT_FALSE(LanguageISO6391Code("zxx"));
  EXPECT_FALSE(LanguageISO6391Code("cmn"));
  EXPECT_EQ(LanguageName("nb"), "Norwegian Bokmal");
  EXPECT_EQ(LanguageTagName("zh-TW"), "Chinese (Taiwan)");
}

TEST(LanguageTest, NormalizeLanguageCode) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"eng", "en"},
      {"ENG", "en"},
      {"fre", "fr"},
      {"chi", "zh"},
      {"in", "id"},
      {"iw", "he"},
      {"GER", "de"},
      {"en_us", "en-US"},
      {"EN-latn-us", "en-Latn-US"},
      {"zh_hant_tw", "zh-Hant-TW"},
      {"de-DE-1996", "de-DE-1996"},
      {"sl-rozaj-biske", "sl-rozaj-biske"},
      {"en-a-bbb-x-priv", "en-a-bbb-x-priv"},
      {"cmn", "cmn"},
      {"es-419", "es-419"},
      {"en-usa", "en-usa"},
      {"zh-yue-HK", "zh-yue-HK"},
      {"und", ""},
      {"UND", ""},
      {"und-US", ""},
      {"   ", ""},
      {"", ""},
      {" en--US ", "en--US"},
      {"e1", "e1"},
      {"en-US-US", "en-US-US"},
      {"en-a", "en-a"},
      {"en-a-bb-a-cc", "en-a-bb-a-cc"},
      {"de-1996-1996", "de-1996-1996"},
      {"en-x", "en-x"},
      {"English", "english"},
      {"toolongname", "toolongname"},
      {"en- US", "en- US"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLanguageCode(c.in), c.want) << "\"" << c.in << "\"";
}

TEST(LanguageTest, FormatLanguage) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"en", "English"},
      {"eng", "English"},
      {"en-US", "English (US)"},
      {"pt-br", "Portuguese (BR)"},
      {"zh-hant", "Chinese (Traditional)"},
      {"es-419", "Spanish (Latin America)"},
      {"zh-Hant-TW", "Chinese (Hant-TW)"},
      {"zh_hant_tw", "Chinese (Hant-TW)"},
      {"fil", "Filipino"},
      {"tlh", "Klingon"},
      {"zxx", "Silent"},
      {"qaa", "qaa"},
      {"English", "English"},
      {"und", ""},
      {"ger", "German"},
      {"DE", "German"},
      {"iw", "Hebrew"},
      {"he", "Hebrew"},
      {"in", "Indonesian"},
      {"ji", "Yiddish"},
      {"cmn", "Mandarin"},
      {"yue", "Cantonese"},
      {"zh", "Chinese"},
      {" fre ", "French"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLanguage(c.in), c.want) << c.in;
}

TEST(LanguageTest, SubtagClasses) {
  EXPECT_TRUE(IsLanguageRegionSubtag("US"));
  EXPECT_TRUE(IsLanguageRegionSubtag("419"));
  EXPECT_FALSE(IsLanguageRegionSubtag("U1"));
  EXPECT_FALSE(IsLanguageRegionSubtag("USA"));
  EXPECT_TRUE(IsLanguageVariantSubtag("1996"));
  EXPECT_TRUE(IsLanguageVariantSubtag("rozaj"));
  EXPECT_FALSE(IsLanguageVariantSubtag("abcd"));
  EXPECT_FALSE(IsLanguageVariantSubtag("abcdefghi"));
  EXPECT_TRUE(IsLanguageExtensionSingleton("a"));
  EXPECT_TRUE(IsLanguageExtensionSingleton("7"));
  EXPECT_FALSE(IsLanguageExtensionSingleton("x"));
  EXPECT_FALSE(IsLanguageExtensionSingleton("X"));
  EXPECT_FALSE(IsLanguageExtensionSingleton("ab"));
}

}  // namespace language_test
}  // namespace strev::mediaanalyzer
