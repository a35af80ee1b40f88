// Loading tag tables: the CSV format, the loader's errors, merging extra rows and Find.
#include "releasename/taginfo/taginfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace strev::releasename::taginfo {
namespace taginfo_test {

constexpr const char* kHeader = "Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\n";

struct ErrorRow {
  const char* name;
  std::string csv;
  std::string want;
};

class LoadErrorTest : public testing::TestWithParam<ErrorRow> {};

TEST_P(LoadErrorTest, Fails) {
  auto dict = LoadBytes(GetParam().csv);
  ASSERT_FALSE(dict.has_value());
  EXPECT_EQ(dict.error().message(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoadErrorTest,
    testing::Values(
        ErrorRow{"Empty", "", "empty csv"}, ErrorRow{"OnlyEmptyLines", "\n\n", "empty csv"},
        ErrorRow{"HeaderOrder", "Tag,Type,Title,Regexp,Other,ReleaseType,TypeExclusive\n",
                 "must have csv headers Type, Tag, Title, Regexp, Other, ReleaseType, TypeExclusive"},
        ErrorRow{"HeaderCase", "type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\n",
                 "must have csv headers Type, Tag, Title, Regexp, Other, ReleaseType, TypeExclusive"},
        ErrorRow{"HeaderSixColumns", "Type,Tag,Title,Regexp,Other,ReleaseType\n",
                 R"(must have 7 columns, got ["Type" "Tag" "Title" "Regexp" "Other" "ReleaseType"])"},
        ErrorRow{"DuplicateTag", std::string(kHeader) + "audio,AAC,,,,,\naudio,AAC,,,,,\n",
                 R"(line 2: type "audio" with tag "AAC" previously defined on line 1)"},
        ErrorRow{"DuplicateAfterEmptyLines",
                 std::string(kHeader) + "audio,AAC,,,,,\n\nsource,WEB,,,,,\n\naudio,AAC,,,,,\n",
                 R"(line 3: type "audio" with tag "AAC" previously defined on line 1)"},
        ErrorRow{"EmptyTag", std::string(kHeader) + "audio,,Title,,,,\n", "line 1: must define tag"},
        ErrorRow{"ReleaseTypeCase", std::string(kHeader) + "audio,DTS,,,,Movie,\n", R"(line 1: invalid type "Movie")"},
        ErrorRow{"ReleaseTypeCaseWithTitle", std::string(kHeader) + "audio,AAC,,,,,\naudio,DTS,Title,,,Movie,\n",
                 R"(line 2: invalid type "Movie")"},
        ErrorRow{"BadRegexp", std::string(kHeader) + "audio,X,,(,,,\n", R"(line 1: tag "X" has invalid regexp "(")"},
        ErrorRow{"EightFields", std::string(kHeader) + "audio,X,,,,,,\n", "record on line 2: wrong number of fields"},
        ErrorRow{"ShortRecord", std::string(kHeader) + "audio,X\n", "record on line 2: wrong number of fields"},
        ErrorRow{"BareQuote", std::string(kHeader) + "audio,X\"Y,,,,,\n",
                 "parse error on line 2, column 8: bare \" in non-quoted field"}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return info.param.name; });

TEST(Loader, HeaderAloneGivesAnEmptyTable) {
  auto dict = LoadBytes(kHeader);
  ASSERT_TRUE(dict.has_value()) << dict.error().message();
  EXPECT_TRUE(dict->empty());
}

TEST(Loader, ReadsRowsInOrderWithQuotingAndCRLF) {
  const std::string csv = std::string("Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\r\n") +
                          "\r\n"
                          "audio,AAC,,,,,\r\n"
                          "source,AAC,\"A, \"\"quoted\"\" title\",,,movie,1\r\n"
                          "audio, DTS,,,,music,true\n"
                          "audio,FLAC,,flac|fla,x,music,yes\n";
  auto dict = LoadBytes(csv);
  ASSERT_TRUE(dict.has_value()) << dict.error().message();
  ASSERT_EQ(dict->size(), 2u);
  const Entries& audio = dict->at("audio");
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[0]->Tag(), "AAC");
  EXPECT_EQ(audio[0]->Title(), "AAC");  // an empty title takes the tag
  EXPECT_EQ(audio[1]->Tag(), " DTS");   // leading spaces belong to the field
  EXPECT_FALSE(audio[1]->Excl());       // only "1" marks an exclusive tag
  EXPECT_FALSE(audio[2]->Excl());
  EXPECT_EQ(audio[2]->Other(), "x");
  EXPECT_EQ(audio[2]->Type(), 10);
  const Entry& source = dict->at("source")[0];
  EXPECT_EQ(source->Title(), "A, \"quoted\" title");
  EXPECT_TRUE(source->Excl());
  EXPECT_EQ(source->Type(), 9);
}

TEST(Loader, New) {
  EXPECT_EQ(New({"a", "b"}).error().message(), "tag info must have 6 fields");
  auto entry = New({"DTS", "", "", "", "movie", "1"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)->RE(), R"(\QDTS\E)");
  EXPECT_EQ((*entry)->Regexp(), "");
  EXPECT_TRUE((*entry)->Excl());
  auto custom = New({"X", "", "", "", "custom", ""});
  ASSERT_FALSE(custom.has_value());
  RegisterType("custom", 42);
  custom = New({"X", "", "", "", "custom", ""});
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ((*custom)->Type(), 42);
}

TEST(Match, IsAWholeTextMatchThatIgnoresCaseOutsideCaseSensitiveSpans) {
  auto dts = *New({"DTS", "", "", "", "", ""});
  EXPECT_TRUE(dts->Match("DTS"));
  EXPECT_TRUE(dts->Match("dts"));
  EXPECT_FALSE(dts->Match("DTS-HD"));
  EXPECT_FALSE(dts->Match("xDTS"));
  auto arm = *New({"ARM", "", "arm32|(?-i:ARM)", "", "", ""});
  EXPECT_TRUE(arm->Match("ARM"));
  EXPECT_TRUE(arm->Match("Arm32"));
  EXPECT_FALSE(arm->Match("arm"));
  // Literal tags are quoted: "." is a dot, not any character.
  auto dotted = *New({"DTS-HD.MA", "", "", "", "", ""});
  EXPECT_TRUE(dotted->Match("dts-hd.ma"));
  EXPECT_FALSE(dotted->Match("DTS-HDxMA"));
}

TEST(Find, ReturnsTheFirstMatchingEntry) {
  Entries entries = {*New({"DTS-HD", "", "dts[\\-\\._ ]?hd", "", "", ""}), *New({"DTS", "", "dts.*", "", "", ""})};
  FindFunc find = Find(entries);
  ASSERT_NE(find("DTS.HD"), nullptr);
  EXPECT_EQ(find("DTS.HD")->Tag(), "DTS-HD");
  EXPECT_EQ(find("DTS-X")->Tag(), "DTS");
  EXPECT_EQ(find("AAC"), nullptr);
  FindFunc none = Find({});
  EXPECT_EQ(none("DTS"), nullptr);
  EXPECT_EQ(none(""), nullptr);
  EXPECT_EQ(FindFunc()("DTS"), nullptr);
}

TEST(All, AppendsExtraRowsAfterTheBuiltInOnes) {
  const Dictionary builtIn = All();
  EXPECT_EQ(builtIn.at("other").size(), 108u);

  std::string csv = kHeader;
  for (int k = 1; k <= 7; ++k) csv += "other,EXTRA" + std::to_string(k) + ",,,,,\n";
  csv += "newtype,X,,,,,\n";
  auto extra = LoadBytes(csv);
  ASSERT_TRUE(extra.has_value()) << extra.error().message();
  const Dictionary merged = All({*extra});
  const Entries& other = merged.at("other");
  ASSERT_EQ(other.size(), 115u);
  EXPECT_EQ(other[107]->Tag(), builtIn.at("other")[107]->Tag());
  for (int k = 0; k < 7; ++k) EXPECT_EQ(other[108 + k]->Tag(), "EXTRA" + std::to_string(k + 1));
  EXPECT_EQ(merged.at("newtype").size(), 1u);
  // Each call loads anew: the earlier result is untouched.
  EXPECT_EQ(builtIn.at("other").size(), 108u);
  EXPECT_EQ(builtIn.count("newtype"), 0u);
}

}  // namespace taginfo_test
}  // namespace strev::releasename::taginfo
