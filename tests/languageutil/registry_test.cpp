// The embedded registry, its text format and the names it feeds.
#include "languageutil/internal/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "languageutil/internal/language.h"
#include "languageutil/languageutil.h"

namespace strev::languageutil::internal {
namespace registry_test {

TEST(RegistryFormatTest, LinesFieldsAndComments) {
  languageRegistry parsed = parseLanguageRegistry(
      "# File-Date: 2026-09-17\n"
      "\n"
      "aa\t\t\tAfar\n"
      "iw\t\the\tHebrew\n"
      "zxx\tspecial\t\tNo linguistic content|Not applicable\n"
      "sgn\tcollection\n"        // descriptions missing
      "xx\n"                     // only the subtag
      "tab\t\t\tOne\tTwo|Three\n"  // the fourth field runs to the end of the line
      "AA\t\t\tAfar again\n"     // a later line replaces an earlier one; subtags are lower-cased
      "\t\t\tNo subtag\n"
      "#aa\t\t\tcommented out\n");
  ASSERT_EQ(parsed.size(), 6u);
  EXPECT_EQ(parsed.at("aa").names, (std::vector<std::string>{"Afar again"}));
  EXPECT_EQ(parsed.at("aa").scope, "");
  EXPECT_EQ(parsed.at("iw").preferred, "he");
  EXPECT_EQ(parsed.at("zxx").scope, "special");
  EXPECT_EQ(parsed.at("zxx").names, (std::vector<std::string>{"No linguistic content", "Not applicable"}));
  EXPECT_EQ(parsed.at("sgn").scope, "collection");
  EXPECT_EQ(parsed.at("sgn").names, (std::vector<std::string>{""}));
  EXPECT_EQ(parsed.at("xx").scope, "");
  EXPECT_EQ(parsed.at("xx").names, (std::vector<std::string>{""}));
  EXPECT_EQ(parsed.at("tab").names, (std::vector<std::string>{"One\tTwo", "Three"}));
  EXPECT_TRUE(parseLanguageRegistry("").empty());
}

TEST(EmbeddedRegistryTest, HoldsTheLanguageEntries) {
  std::string_view text = embeddedLanguageRegistry();
  ASSERT_TRUE(HasPrefix(text, "# "));
  EXPECT_NE(text.find("\n# File-Date: "), std::string_view::npos);

  const languageRegistry& all = registry();
  EXPECT_GT(all.size(), 8000u);
  for (const char* special : {"mis", "mul", "und", "zxx"}) {
    ASSERT_NE(findLanguage(special), nullptr) << special;
    EXPECT_EQ(findLanguage(special)->scope, "special") << special;
  }
  EXPECT_EQ(findLanguage("zxx")->names, (std::vector<std::string>{"No linguistic content", "Not applicable"}));
  EXPECT_EQ(findLanguage("zh")->scope, "macrolanguage");
  EXPECT_EQ(findLanguage("sgn")->scope, "collection");
  EXPECT_EQ(findLanguage("iw")->preferred, "he");
  EXPECT_EQ(findLanguage("cmn")->names.front(), "Mandarin Chinese");
  EXPECT_EQ(findLanguage("aa")->names.front(), "Afar");
  // ISO 639-1 languages are listed under their two-letter code only; the private-use range is
  // no subtag; extlang, script and region records are not languages.
  EXPECT_EQ(findLanguage("fra"), nullptr);
  EXPECT_EQ(findLanguage("qaa"), nullptr);
  EXPECT_EQ(findLanguage("qaa..qtz"), nullptr);
  EXPECT_EQ(findLanguage("latn"), nullptr);
  for (const auto& [subtag, record] : all) {
    ASSERT_FALSE(record.names.empty()) << subtag;
    ASSERT_FALSE(record.names.front().empty()) << subtag;
    ASSERT_EQ(ToLower(subtag), subtag);
  }
}

// Every registry language with a name gets a label, and the label resolves to the same tag.
TEST(EmbeddedRegistryTest, EveryLabelResolvesToItsTag) {
  std::size_t labelled = 0;
  for (const auto& [subtag, record] : registry()) {
    TagResult parsed = parseLanguageCode(subtag);
    if (!parsed.ok) continue;
    std::string label = languageLabel(parsed.tag);
    TagResult back = resolveCompleteLanguageTag(label);
    EXPECT_TRUE(back.ok) << subtag << " -> " << label;
    EXPECT_EQ(back.tag, parsed.tag) << subtag << " -> " << label;
    ++labelled;
  }
  EXPECT_GT(labelled, 8000u);
}

TEST(FixedTablesTest, BibliographicCodesAndLegacyNames) {
  const std::pair<std::string, std::string> codes[] = {
      {"alb", "sq"}, {"chi", "zh"}, {"dut", "nl"}, {"fre", "fr"}, {"ger", "de"},
      {"may", "ms"}, {"per", "fa"}, {"tib", "bo"}, {"wel", "cy"}, {"GER-at", "de"},
  };
  for (const auto& [code, want] : codes) EXPECT_EQ(NormalizeLanguageCode(code), want) << code;

  const std::pair<std::string, std::string> legacy[] = {
      {"Chinese (Traditional)", "Chinese [zh-Hant]"},
      {"Chinese (Taiwan)", "Chinese [zh-TW]"},
      {"Portuguese (Brazil)", "Portuguese [pt-BR]"},
      {"Spanish (Latin America)", "Spanish [es-419]"},
      {"Greek, Modern (1453-)", "Greek"},
      {"Raeto-Romance", "Romansh"},
      {"Norwegian Bokmal", "Norwegian Bokmål"},
  };
  for (const auto& [name, want] : legacy) EXPECT_EQ(NormalizeLanguageName(name), want) << name;
}

}  // namespace registry_test
}  // namespace strev::languageutil::internal
