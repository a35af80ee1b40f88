// Tags: construction, retyping, canonical texts by type, formatting, and the release record's
// text forms.
#include "releasename/tag.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "releasename/delim.h"
#include "releasename/parser.h"
#include "releasename/release.h"

namespace strev::releasename {
namespace tag_test {

using TT = TagType;

const taginfo::Dictionary& Table() {
  static const taginfo::Dictionary table = taginfo::All();
  return table;
}

const FindFunc& FindOf(const std::string& type) {
  static std::map<std::string, FindFunc> finds;
  auto [it, inserted] = finds.try_emplace(type);
  if (inserted) it->second = taginfo::Find(Table().at(type));
  return it->second;
}

TEST(Enumerations, Strings) {
  EXPECT_EQ(String(TT::Whitespace), "Whitespace");
  EXPECT_EQ(String(TT::BitDepth), "BitDepth");
  EXPECT_EQ(String(TT::Ext), "Ext");
  EXPECT_EQ(String(static_cast<TT>(29)), "TagType(29)");
  EXPECT_EQ(String(static_cast<TT>(-1)), "TagType(-1)");
  EXPECT_EQ(String(Type::Unknown), "");
  EXPECT_EQ(String(Type::Movie), "movie");
  EXPECT_EQ(String(Type::Series), "series");
  EXPECT_EQ(String(static_cast<Type>(12)), "");
}

TEST(Delimiters, Classes) {
  const std::string all = "\t\n\f\r ()+,-./[\\]_{}~";
  for (int c = 0; c < 256; ++c) {
    const bool any = all.find(static_cast<char>(c)) != std::string::npos && c != 0;
    EXPECT_EQ(isAnyDelim(static_cast<char32_t>(c)), any) << c;
    EXPECT_EQ(isBreakDelim(static_cast<char32_t>(c)), any && c != '-') << c;
    EXPECT_EQ(isTitleTrimDelim(static_cast<char32_t>(c)), any && c != '+' && c != '.') << c;
  }
  EXPECT_FALSE(isAnyDelim(U'\v'));
  EXPECT_FALSE(isAnyDelim(U'\u3000'));
}

TEST(Tag, NeedsTwoValues) {
  EXPECT_DEATH(NewTag(TT::Text, nullptr, {"one"}), "must provide at least 2 values to NewTag");
}

TEST(Tag, AsAndRevert) {
  const Tag source = NewTag(TT::Source, &FindOf("source"), {"WEB-DL", "WEB-DL"});
  const Tag text = source.As(TT::Text, nullptr);
  EXPECT_TRUE(text.Is(TT::Text));
  EXPECT_TRUE(text.Is(TT::Date, TT::Text));
  EXPECT_FALSE(text.Is(TT::Source));
  EXPECT_TRUE(text.Was(TT::Source));
  EXPECT_EQ(text.Find(), nullptr);
  EXPECT_EQ(text.Values(), source.Values());
  const Tag back = text.Revert();
  EXPECT_TRUE(back.Is(TT::Source));
  EXPECT_TRUE(back.Was(TT::Whitespace));
  EXPECT_EQ(back.Find(), &FindOf("source"));
  EXPECT_EQ(back.Normalize(), "WEB-DL");
}

struct NormalizeRow {
  const char* name;
  Tag tag;
  std::string want;
};

class NormalizeTest : public testing::TestWithParam<NormalizeRow> {};

TEST_P(NormalizeTest, CanonicalText) { EXPECT_EQ(GetParam().tag.Normalize(), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Tag, NormalizeTest,
    testing::Values(
        NormalizeRow{"SeasonOnly", NewTag(TT::Series, nullptr, {"S01", "01", ""}), "S01"},
        NormalizeRow{"SeasonEpisode", NewTag(TT::Series, nullptr, {"S02E13", "2", "13"}), "S02E13"},
        NormalizeRow{"EpisodeOnly", NewTag(TT::Series, nullptr, {"E05", "", "5"}), "S00E05"},
        NormalizeRow{"DateYearMonth", NewTag(TT::Date, nullptr, {"x", "2021", "3", "0"}), "2021"},
        NormalizeRow{"DateFull", NewTag(TT::Date, nullptr, {"x", "2021", "03", "7"}), "2021-03-07"},
        NormalizeRow{"DiscS", NewTag(TT::Disc, nullptr, {"2Discs", "S", "2"}), "2DiSCS"},
        NormalizeRow{"DiscX", NewTag(TT::Disc, nullptr, {"2x", "X", "2"}), "2x"},
        NormalizeRow{"DiscCD", NewTag(TT::Disc, nullptr, {"1", "CD", "3"}), "CD3"},
        NormalizeRow{"DiscDVD", NewTag(TT::Disc, nullptr, {"2", "DVD", "02"}), "DVD2"},
        NormalizeRow{"DiscNumber", NewTag(TT::Disc, nullptr, {"D01", "D", "1"}), "D01"},
        NormalizeRow{"MetaFree", NewTag(TT::Meta, nullptr, {"[[lang:en]]", "lang", "en"}), "[[lang:en]]"},
        NormalizeRow{"MetaReq", NewTag(TT::Meta, nullptr, {"[REQUEST]", "req", "REQUEST"}), "[REQ]"},
        NormalizeRow{"MetaSum", NewTag(TT::Meta, nullptr, {"[1A2B3C4D]", "sum", "1A2B3C4D"}), "[1A2B3C4D]"},
        NormalizeRow{"MetaSite", NewTag(TT::Meta, nullptr, {"[site]", "site", "site"}), "[site]"},
        NormalizeRow{"MetaPass", NewTag(TT::Meta, nullptr, {"{{pw}}", "pass", "pw"}), "{{pw}}"},
        NormalizeRow{"OtherDecade", NewTag(TT::Other, nullptr, {"19xX", "19xX"}), "19XX"},
        NormalizeRow{"OtherPlain", NewTag(TT::Other, nullptr, {"proper", "proper"}), "proper"},
        NormalizeRow{"OtherFromTable", NewTag(TT::Other, &FindOf("other"), {"proper", "proper"}), "PROPER"},
        NormalizeRow{"OtherDecadeRow", NewTag(TT::Other, &FindOf("other"), {"199x", "199x", "199"}), "199X"},
        NormalizeRow{"Size", NewTag(TT::Size, &FindOf("size"), {"1.5gib", "1.5gib", "1.5", "gib"}), "1.5GiB"},
        NormalizeRow{"SizeRow", NewTag(TT::Size, &FindOf("size"), {"dvd-9", "dvd-9"}), "DVD9"},
        NormalizeRow{"ChannelsGlued", NewTag(TT::Channels, &FindOf("channels"), {"51", "51"}), "5.1"},
        NormalizeRow{"ChannelsOneDigit", NewTag(TT::Channels, nullptr, {"2", "2"}), "2."},
        NormalizeRow{"ChannelsNone", NewTag(TT::Channels, nullptr, {"x", "x"}), ""},
        NormalizeRow{"AudioRow", NewTag(TT::Audio, &FindOf("audio"), {"dts-hd.ma", "dts-hd.ma"}), "DTS-HD.MA"},
        NormalizeRow{"AudioUnknown", NewTag(TT::Audio, &FindOf("audio"), {"xyz", "xyz"}), "xyz"},
        NormalizeRow{"ResolutionPlaceholder", NewTag(TT::Resolution, &FindOf("resolution"), {"1234p", "1234p", "1234"}),
                     "1234p"},
        NormalizeRow{"Ext", NewTag(TT::Ext, &FindOf("ext"), {".MKV", "MKV"}), "mkv"},
        NormalizeRow{"Group", NewTag(TT::Group, nullptr, {"-GRP", "GRP"}), "GRP"},
        NormalizeRow{"TextFromSeries", NewTag(TT::Series, nullptr, {"S01E02", "01", "02"}).As(TT::Text, nullptr),
                     "S01E02"},
        NormalizeRow{"TextFromDate",
                     NewTag(TT::Date, nullptr, {"2019.05.06", "2019", "05", "06"}).As(TT::Text, nullptr), "2019.05.06"},
        NormalizeRow{"TextFromChannels", NewTag(TT::Channels, nullptr, {"5 1", "5 1"}).As(TT::Text, nullptr), "5.1"}),
    [](const testing::TestParamInfo<NormalizeRow>& info) { return info.param.name; });

TEST(Tag, TextAndTextReplace) {
  const Tag word = NewTag(TT::Text, nullptr, {"A.B.C", "A.B.C"});
  EXPECT_EQ(word.TextReplace(".", " ", -1), "A B C");
  EXPECT_EQ(word.TextReplace(".", " ", 1), "A B.C");
  const Tag channels = NewTag(TT::Channels, nullptr, {"5.1", "5.1"}).As(TT::Text, nullptr);
  EXPECT_EQ(channels.TextReplace(".", " ", -1), "5.1");
  const Tag series = NewTag(TT::Series, nullptr, {"S01E02", "01", "02"}).As(TT::Text, nullptr);
  EXPECT_EQ(series.Text(), "S01E02");
}

TEST(Tag, SingleEp) {
  EXPECT_TRUE(NewTag(TT::Series, nullptr, {"05", "", "05"}).SingleEp());
  EXPECT_FALSE(NewTag(TT::Series, nullptr, {"E05", "", "05"}).SingleEp());
  EXPECT_FALSE(NewTag(TT::Series, nullptr, {"S01E05", "01", "05"}).SingleEp());
  EXPECT_FALSE(NewTag(TT::Series, nullptr, {"00", "", "00"}).SingleEp());
  EXPECT_FALSE(NewTag(TT::Text, nullptr, {"05", "05"}).SingleEp());
}

TEST(Tag, Info) {
  const Tag flac = NewTag(TT::Audio, &FindOf("audio"), {"flac", "flac"});
  ASSERT_NE(flac.Info(), nullptr);
  EXPECT_EQ(flac.Info()->Tag(), "FLAC");
  EXPECT_EQ(flac.InfoType(), Type::Unknown);
  EXPECT_FALSE(flac.InfoExcl());
  const Tag lossless = NewTag(TT::Audio, &FindOf("audio"), {"Lossless", "Lossless"});
  EXPECT_EQ(lossless.InfoType(), Type::Music);
  EXPECT_TRUE(lossless.InfoExcl());
  EXPECT_EQ(lossless.InfoTitle(), "Lossless");
  const Tag none = NewTag(TT::Audio, nullptr, {"FLAC", "FLAC"});
  EXPECT_EQ(none.Info(), nullptr);
  EXPECT_EQ(none.InfoType(), Type::Unknown);
  EXPECT_FALSE(none.InfoExcl());
}

TEST(Tag, Format) {
  const Tag audio = NewTag(TT::Audio, &FindOf("audio"), {"DTS-HD.MA", "DTS-HD.MA"});
  EXPECT_EQ(fmt::format("{:e}", audio), "<Audio:DTS-HD.MA>");
  EXPECT_EQ(fmt::format("{:o}", audio), "DTS-HD.MA");
  EXPECT_EQ(fmt::format("{:s}", audio), "DTS-HD.MA");
  EXPECT_EQ(fmt::format("{}", audio), "DTS-HD.MA");
  EXPECT_EQ(fmt::format("{:r}", audio), "DTS-HD.MA");
  EXPECT_EQ(fmt::format("{:q}", audio), R"(["DTS-HD.MA" "DTS-HD.MA"])");
  EXPECT_EQ(fmt::format("{:v}", audio), R"(Audio:["DTS-HD.MA"])");
  EXPECT_EQ(fmt::format("{:x}", audio), "");
  const Tag quoted = NewTag(TT::Text, nullptr, {"a\"b\\c\t", "a\"b\\c\t"});
  EXPECT_EQ(fmt::format("{:e}", quoted), R"(<Text:a\"b\\c\t>)");
}

TEST(Release, TextForms) {
  const std::string name = "Movie.Title.2019.1080p.BluRay.DTS-HD.MA.5.1.x264-GRP";
  const Release r = ParseString(name);
  EXPECT_EQ(r.String(), name);
  EXPECT_EQ(fmt::format("{:o}", r), name);
  EXPECT_EQ(fmt::format("{:q}", r), "\"" + name + "\"");
  EXPECT_EQ(fmt::format("{:x}", r), "");
  EXPECT_EQ(fmt::format("{:e}", r),
            "<Text:Movie><Delim:.><Text:Title><Delim:.><Date:2019><Delim:.><Resolution:1080p><Delim:.>"
            "<Source:BluRay><Delim:.><Audio:DTS-HD.MA><Channels:5.1><Delim:.><Codec:x264>"
            "<Delim:-><Group:GRP>");
  // The audio tag covers "DTS-HD.MA." (the separator before the layout is its own).
  EXPECT_EQ(r.Tags()[10].Value(0), "DTS-HD.MA.");
  EXPECT_EQ(fmt::format("{:s}", r), "Movie.Title.2019.1080p.BluRay.DTS-HD.MA5.1.x264-GRP");
}

// The language row "$1$2UB$3" keeps what its groups captured; the multi-language row takes
// its count from its own group.
TEST(Tag, LanguagePlaceholders) {
  struct Row {
    const char* name;
    const char* want;
  };
  for (const Row& row : {Row{"Movie.2019.NLSUB.720p", "NLSUB"}, Row{"Movie.2019.NLSUBS.720p", "NLSUBS"},
                         Row{"Movie.2019.SWESUB.720p", "SWESUB"}, Row{"Movie.2019.MULTi2.720p", "MULTi2"},
                         Row{"Movie.2019.MULTi.720p", "MULTi"}}) {
    auto [tags, end] = ParseTagsString(row.name);
    ASSERT_GE(tags.size(), 5u) << row.name;
    EXPECT_TRUE(tags[4].Is(TT::Language)) << row.name << " " << fmt::format("{:e}", tags[4]);
    EXPECT_EQ(tags[4].Normalize(), row.want) << row.name;
  }
}

}  // namespace tag_test
}  // namespace strev::releasename
