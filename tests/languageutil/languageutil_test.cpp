// Resolution, display names and labels of single language values.
#include "languageutil/languageutil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/strings.h"
#include "languageutil/internal/language.h"

namespace strev::languageutil {
namespace languageutil_test {

struct ResolveCase {
  std::string value;
  std::string code;   // NormalizeLanguageCode
  std::string label;  // NormalizeLanguageLabel
};

// The quoted value also names the test case, so it must show white space visibly.
void PrintTo(const ResolveCase& c, std::ostream* out) { *out << Quote(c.value); }

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, CodeAndLabel) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(NormalizeLanguageCode(c.value), c.code);
  EXPECT_EQ(NormalizeLanguageLabel(c.value), c.label);
  EXPECT_EQ(LanguageTag(c.value).ok, !c.code.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ResolveTest,
    testing::Values(
        // Every spelling of one language gives one code and one label.
        ResolveCase{"fre", "fr", "French"}, ResolveCase{"fra", "fr", "French"}, ResolveCase{"fr", "fr", "French"},
        ResolveCase{"French", "fr", "French"}, ResolveCase{"  french  ", "fr", "French"},
        ResolveCase{"ger", "de", "German"}, ResolveCase{"deu", "de", "German"}, ResolveCase{"DE", "de", "German"},
        ResolveCase{"chi", "zh", "Chinese"}, ResolveCase{"wel", "cy", "Welsh"}, ResolveCase{"eng", "en", "English"},
        // Regions and scripts survive in the label, the code is the base language.
        ResolveCase{"pt_BR", "pt", "Portuguese [pt-BR]"}, ResolveCase{"pt-BR", "pt", "Portuguese [pt-BR]"},
        ResolveCase{"PT-br", "pt", "Portuguese [pt-BR]"}, ResolveCase{"Brazilian Portuguese", "pt", "Portuguese [pt-BR]"},
        ResolveCase{"Chinese (Simplified)", "zh", "Chinese [zh-Hans]"},
        ResolveCase{"Simplified Chinese", "zh", "Chinese [zh-Hans]"},
        ResolveCase{"zh_Hant", "zh", "Chinese [zh-Hant]"}, ResolveCase{"Spanish (Latin America)", "es", "Spanish [es-419]"},
        ResolveCase{"British English", "en", "English [en-GB]"},
        // Deprecated subtags are replaced: the registry's preferred value, deprecated regions.
        ResolveCase{"iw", "he", "Hebrew"}, ResolveCase{"iw-IL", "he", "Hebrew [he-IL]"},
        ResolveCase{"en-BU", "en", "English [en-MM]"},
        // A macrolanguage member keeps its own code and the registry's name.
        ResolveCase{"cmn", "cmn", "Mandarin Chinese"}, ResolveCase{"Mandarin", "cmn", "Mandarin Chinese"},
        ResolveCase{"zh", "zh", "Chinese"}, ResolveCase{"sgn", "sgn", "Sign languages"},
        // Special codes resolve, with fixed names.
        ResolveCase{"und", "und", "Undetermined"}, ResolveCase{"mul", "mul", "Multiple Languages"},
        ResolveCase{"zxx", "zxx", "ZXX"}, ResolveCase{"mis", "mis", "Uncoded languages"},
        // The subtitle suffix is kept on the label only.
        ResolveCase{"English (Full)", "en", "English (Full)"}, ResolveCase{"english - forced", "en", "English (Forced)"},
        ResolveCase{"pt-BR Forced", "pt", "Portuguese [pt-BR] (Forced)"},
        // Nothing to resolve: no language, a language with nothing determined, rejected
        // grandfathered tags, a private-use language without a name, an ambiguous name.
        ResolveCase{"", "", ""}, ResolveCase{" \t ", "", ""}, ResolveCase{"Klingonish", "", ""},
        ResolveCase{"Klingonish (Forced)", "", ""}, ResolveCase{"und-US", "", ""}, ResolveCase{"und-Latn", "", ""},
        ResolveCase{"x-private", "", ""}, ResolveCase{"i-default", "", ""}, ResolveCase{"I_DEFAULT", "", ""},
        ResolveCase{"zh-min", "", ""}, ResolveCase{"cel-gaulish", "", ""}, ResolveCase{"i-enochian", "", ""},
        ResolveCase{"i-mingo", "", ""}, ResolveCase{"qaa", "", ""}, ResolveCase{"xyz", "", ""},
        ResolveCase{"en-", "", ""}, ResolveCase{"en GB", "", ""}, ResolveCase{"Forced", "", ""},
        ResolveCase{"English, French", "", ""}));

// Each label resolves back to its own tag; a bracketed tag whose name does not match is no label.
TEST(LabelTest, LabelsResolveToTheirTag) {
  struct Case {
    std::string label;
    std::string tag;  // empty: does not resolve
  };
  const Case cases[] = {
      {"Portuguese [pt-BR]", "pt-BR"},   {"portuguese   [PT_br]", "pt-BR"}, {"Chinese [zh-Hans]", "zh-Hans"},
      {"English [en-GB]", "en-GB"},      {"Hebrew [he-IL]", "he-IL"},       {"French [pt-BR]", ""},
      {"Portuguese [xx-BR]", ""},        {"Portuguese [pt-BR", ""},         {"[pt-BR]", ""},
      {"Portuguese [und-BR]", ""},       {"Portuguese []", ""},
  };
  for (const Case& c : cases) {
    TagResult resolved = LanguageTag(c.label);
    EXPECT_EQ(resolved.ok, !c.tag.empty()) << c.label;
    EXPECT_EQ(resolved.tag.text, c.tag.empty() ? "und" : c.tag) << c.label;
  }
  // The round trip through the label: value, label, label again.
  for (const char* value : {"pt_BR", "zh-Hant", "es-419", "iw-IL", "en-GB-oed", "Ga"}) {
    std::string label = NormalizeLanguageName(value);
    ASSERT_FALSE(label.empty()) << value;
    EXPECT_EQ(NormalizeLanguageName(label), label) << value;
    EXPECT_EQ(NormalizeLanguageLabel(label), label) << value;
  }
}

TEST(DisplayTest, EnglishNameOfTheBaseLanguage) {
  const std::pair<std::string, std::string> cases[] = {
      {"en", "English"},          {"en-GB", "English"},     {"pt_BR", "Portuguese"},
      {"zh", "Chinese"},          {"zh-Hant", "Chinese"},   {"cmn", "Mandarin Chinese"},
      {"sgn", "Sign languages"},  {"und", "Undetermined"},  {"mul", "Multiple Languages"},
      {"zxx", "ZXX"},             {"French (Forced)", "French"}, {"Klingonish", ""},
      {"und-US", ""},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(NormalizeLanguageDisplay(value), want) << value;
}

// A capitalised value is read as a name before a code, a lower-case one as a code first.
TEST(NameTest, NamesBeforeCodesForCapitalisedValues) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      // value, NormalizeLanguageName, NormalizeLanguageLabel
      {"Ga", "Ga [gaa]", "Irish"},
      {"ga", "Irish", "Irish"},
      {"Ga (Forced)", "Ga [gaa] (Forced)", "Irish (Forced)"},
      {"English", "English", "English"},
      {"english (forced)", "English (Forced)", "English (Forced)"},
      {"PT-BR", "Portuguese [pt-BR]", "Portuguese [pt-BR]"},
      {"Klingonish", "", ""},
      {"", "", ""},
  };
  for (const auto& [value, name, label] : cases) {
    EXPECT_EQ(NormalizeLanguageName(value), name) << value;
    EXPECT_EQ(NormalizeLanguageLabel(value), label) << value;
  }
}

TEST(SubtitleTest, SuffixSplitting) {
  struct Case {
    std::string value;
    std::string base;
    std::string suffix;
  };
  const Case cases[] = {
      {"English (Forced)", "English", "Forced"},
      {"english - forced", "english", "Forced"},
      {"English forced", "English", "Forced"},
      {"  English   FORCED  ", "English", "Forced"},
      {"French (full)", "French", "Full"},
      {"French - FULL", "French", "Full"},
      {"fr full", "fr", "Full"},
      {"Forced", "Forced", ""},
      {"  Full ", "Full", ""},
      // A bare trailing word splits only off a language.
      {"Klingonish forced", "Klingonish forced", ""},
      {"Klingonish (Forced)", "Klingonish", "Forced"},
      {"Klingonish - Full", "Klingonish", "Full"},
      // Only one suffix comes off; "Full" is looked for before "Forced".
      {"English (Forced) (Full)", "English (Forced)", "Full"},
      {"English Full Forced", "English Full Forced", ""},
      {"English(Forced)", "English(Forced)", ""},
      {"Portuguese [pt-BR] (Forced)", "Portuguese [pt-BR]", "Forced"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SubtitleParts parts = SubtitleLanguageParts(c.value);
    EXPECT_EQ(parts.base, c.base) << c.value;
    EXPECT_EQ(parts.suffix, c.suffix) << c.value;
  }
}

TEST(ParseTest, ZeroTagOnlyForTextThatIsNoCode) {
  struct Case {
    std::string text;
    std::string tag;  // "und" for the zero tag
    bool ok;
  };
  const Case cases[] = {
      {"en_GB", "en-GB", true},
      {"ZH-hant-tw", "zh-Hant-TW", true},
      {"zh-yue", "yue", true},
      {"i-klingon", "tlh", true},
      {"en-Qaai", "en-Zinh", true},
      {"und", "und", true},
      // Parsed, but no language name: not the zero tag, so no name lookup either.
      {"qaa", "qaa", false},
      {"qtz-US", "qtz-US", false},
      // No code at all.
      {"English", "und", false},
      {"Klingonish", "und", false},
      {"xyz", "und", false},
      {"und-US", "und", false},
      {"zh-min", "und", false},
      {"", "und", false},
  };
  for (const Case& c : cases) {
    TagResult parsed = internal::parseLanguageCode(c.text);
    EXPECT_EQ(parsed.tag.text, c.tag) << c.text;
    EXPECT_EQ(parsed.ok, c.ok) << c.text;
  }
  // "qaa" is a parsed code without a name, and such a code never falls back to the names.
  EXPECT_FALSE(internal::resolveCompleteLanguageTag("qaa").ok);
}

TEST(NameKeyTest, SpaceCaseAndComposition) {
  EXPECT_EQ(internal::languageNameKey("  Chinese \t (Simplified)\n"), "chinese (simplified)");
  EXPECT_EQ(internal::languageNameKey("PROVENC\u0327AL"), internal::languageNameKey("Provençal"));
  EXPECT_EQ(internal::languageNameKey(" \t"), "");
  // A decomposed spelling finds the same language as the composed one.
  EXPECT_EQ(NormalizeLanguageName("Provenc\u0327al"), NormalizeLanguageName("Provençal"));
  EXPECT_EQ(NormalizeLanguageCode("Provenc\u0327al"), "pro");
  EXPECT_EQ(NormalizeLanguageCode("Norwegian Bokmal"), "nb");
  EXPECT_EQ(NormalizeLanguageCode("Gwich\u00b4in"), "gwi");
}

}  // namespace languageutil_test
}  // namespace strev::languageutil
