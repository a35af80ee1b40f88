// The builder's first stages: the initial fixes, field collection, the release-type decision,
// month-name dates and taking back tags foreign to the release type.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "builder_support.h"

namespace strev::releasename {
namespace builder_test {

using namespace testing_support;
using TT = TagType;

TEST(Init, YearThatStartsTheNameIsATitleWord) {
  Release r = ParseString("1917.1080p.BluRay.x264-GRP");
  EXPECT_EQ(r.Title, "1917");
  EXPECT_EQ(r.Year, 0);
  r = ParseString("(2019) Something");
  EXPECT_EQ(r.Year, 2019);
  EXPECT_EQ(r.Title, "Something");
  // A year-titled film with its own year keeps both.
  r = ParseString("2012.2009.1080p.BluRay.x264-GRP");
  EXPECT_EQ(r.Title, "2012");
  EXPECT_EQ(r.Year, 2009);
}

TEST(Init, OnlyTheLastDateStaysADate) {
  const Release r = ParseString("Movie.2018.2019.2020.1080p.BluRay");
  EXPECT_EQ(r.Dates(), (std::vector<int>{6, 4, 2}));
  EXPECT_TRUE(r.Tags()[6].Is(TT::Date));
  EXPECT_TRUE(r.Tags()[4].Is(TT::Text));
  EXPECT_TRUE(r.Tags()[2].Is(TT::Text));
  EXPECT_EQ(r.Year, 2020);
  EXPECT_EQ(r.Title, "Movie 2018 2019");
}

// Demoted dates fill the date fields they leave empty, the earliest first.
TEST(Collect, DemotedDatesFillGaps) {
  TagList tags = {W("Show"),
                  D("."),
                  NewTag(TT::Date, nullptr, {"2019.05.06", "2019", "05", "06"}),
                  D("."),
                  NewTag(TT::Date, nullptr, {"2020", "2020", "", ""}),
                  D("."),
                  T(TT::Resolution, "720p")};
  const Release r = TheBuilder().Build(tags, static_cast<int>(tags.size()));
  EXPECT_EQ(r.Year, 2020);
  EXPECT_EQ(r.Month, 5);
  EXPECT_EQ(r.Day, 6);
}

struct NameRow {
  const char* name;
  std::string src;
  std::function<void(const Release&)> check;
};

void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class InitFixTest : public testing::TestWithParam<NameRow> {};

TEST_P(InitFixTest, Fixes) {
  const Release r = ParseString(GetParam().src);
  SCOPED_TRACE(Render(r));
  GetParam().check(r);
}

INSTANTIATE_TEST_SUITE_P(
    Init, InitFixTest,
    testing::Values(
        NameRow{"LanguageBeforeTheLastTitleWord", "The.French.Dispatch.2021.1080p.WEB-DL",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "The French Dispatch");
                  EXPECT_TRUE(r.Language.empty());
                }},
        NameRow{"LanguageAfterTheTitleStays", "Amelie.2001.FRENCH.1080p.BluRay",
                [](const Release& r) { EXPECT_EQ(r.Language, std::vector<std::string>{"FRENCH"}); }},
        NameRow{"CollectionCCBeforeTheDate", "Show.Name.CC.2019.1080p",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Show Name CC");
                  EXPECT_EQ(r.Collection, "");
                }},
        NameRow{"AmazonWrittenOut", "The.Amazon.2019.1080p.WEB",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "The Amazon");
                  EXPECT_EQ(r.Collection, "");
                }},
        NameRow{"AMZNAfterTheDateStays", "Show.Name.2019.1080p.AMZN.WEB-DL",
                [](const Release& r) { EXPECT_EQ(r.Collection, "AMZN"); }},
        NameRow{"CollectionBetweenWords", "Movie.NF.Title.2019.1080p",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Movie NF Title");
                  EXPECT_EQ(r.Collection, "");
                }},
        // Among the title words a collection is a word, except IMAX.
        NameRow{"IMAXSurvives", "Movie.IMAX.DTS.Title.2019.1080p",
                [](const Release& r) { EXPECT_EQ(r.Collection, "IMAX"); }},
        NameRow{"OtherCollectionsAreWords", "Movie.NF.DTS.Title.2019.1080p",
                [](const Release& r) { EXPECT_EQ(r.Collection, ""); }},
        // Between two words even IMAX is one.
        NameRow{"IsolatedIMAX", "Movie.IMAX.Title.2019.1080p",
                [](const Release& r) {
                  EXPECT_EQ(r.Collection, "");
                  EXPECT_EQ(r.Title, "Movie IMAX Title");
                }},
        NameRow{"SourceWrittenWeb", "Spider.Web.2019.1080p.BluRay",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Spider Web");
                  EXPECT_EQ(r.Source, "BluRay");
                }},
        NameRow{"WebAfterAWordBeforeASource", "Charlottes.web.2006.DVDRip.x264-GRP",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Charlottes web");
                  EXPECT_EQ(r.Source, "DVDRiP");
                }},
        NameRow{"CutUncutBeforeTheDate", "Movie.Uncut.2019.1080p.BluRay",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Movie Uncut");
                  EXPECT_TRUE(r.Cut.empty());
                }},
        NameRow{"CutDCBeforeASeriesMarker", "Legends.of.Tomorrow.DC.S01E01.720p",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Legends of Tomorrow DC");
                  EXPECT_TRUE(r.Cut.empty());
                }},
        NameRow{"FirstWordIsNeverATag", "Proper.Movie.2019.1080p",
                [](const Release& r) {
                  EXPECT_EQ(r.Title, "Proper Movie");
                  EXPECT_TRUE(r.Other.empty());
                }},
        NameRow{"ArchBeforeASeriesMarker", "Show.x64.S01E01.720p", [](const Release& r) { EXPECT_EQ(r.Arch, ""); }},
        NameRow{"NoPivot", "Just.Some.Words", [](const Release& r) { EXPECT_EQ(r.Title, "Just Some Words"); }},
        NameRow{"CollectionWithoutAnyWord", "NF.S01E01.720p.WEB",
                [](const Release& r) {
                  EXPECT_EQ(r.Collection, "");
                  EXPECT_EQ(r.Title, "NF");
                }}),
    [](const testing::TestParamInfo<NameRow>& info) { return info.param.name; });

TEST(FixMusic, BootlegBetweenWordsIsAWord) {
  Release r = ParseString("Artist.BOOTLEG.Live-2019-GRP");
  EXPECT_TRUE(r.Other.empty()) << Render(r);
  r = ParseString("Artist-BOOTLEG-2019-GRP");
  EXPECT_EQ(r.Other, std::vector<std::string>{"BOOTLEG"}) << Render(r);
  r = ParseString("Artist (BOOTLEG) 2019");
  EXPECT_EQ(r.Other, std::vector<std::string>{"BOOTLEG"}) << Render(r);
}

// An exclusive music audio tag anywhere in the name makes a bare track number a word and a
// 16-bit architecture an audio tag. FLAC is no such tag: the table gives it no release type.
TEST(FixMusic, ExclusiveMusicAudio) {
  Release r = ParseString("Artist - 05 - Title LOSSLESS 2019");
  EXPECT_EQ(r.Episode, 0) << Render(r);
  EXPECT_TRUE(r.Tags()[2].Is(TT::Text)) << Render(r);
  r = ParseString("Artist - 05 - Title FLAC 2019");
  EXPECT_EQ(r.Episode, 5) << Render(r);
  r = ParseString("Artist-Album-16BIT-LOSSLESS-2019-GRP");
  EXPECT_EQ(r.Audio, (std::vector<std::string>{"16BIT", "LOSSLESS"})) << Render(r);
  EXPECT_EQ(r.Arch, "");
  r = ParseString("Artist-Album-16BIT-FLAC-2019-GRP");
  EXPECT_EQ(r.Arch, "16bit") << Render(r);
}

TEST(FixMusic, OnlyAudioTagCBRIsAComicArchive) {
  Release r = ParseString("Batman.2022.CBR-GRP");
  EXPECT_EQ(r.Container, "CBR");
  EXPECT_TRUE(r.Audio.empty());
  EXPECT_EQ(r.Type, Type::Comic);
  r = ParseString("Some.Track.2022.CBR.MP3-GRP");
  EXPECT_EQ(r.Audio, (std::vector<std::string>{"CBR", "MP3"}));
  EXPECT_EQ(r.Container, "");
}

Release BuildTags(TagList tags) { return TheBuilder().Build(tags, static_cast<int>(tags.size())); }

TEST(Collect, SourcePreference) {
  struct Row {
    std::string first, second, want;
  };
  for (const Row& row : std::vector<Row>{{"CD", "DVD", "DVD"},
                                         {"DVD", "CD", "DVD"},
                                         {"CD", "WEB", "WEB"},
                                         {"WEB", "BluRay", "WEB"},
                                         {"DVD", "WEB", "WEB"}}) {
    // The resolution keeps the first source from following a title word (a WEB there would be
    // a title word).
    const Release r = BuildTags({W("Title"), D("."), T(TT::Resolution, "720p"), D("."), T(TT::Source, row.first),
                                 D("."), T(TT::Source, row.second)});
    EXPECT_EQ(r.Source, row.want) << row.first << " " << row.second;
  }
}

TEST(Collect, RepeatedTags) {
  TagList tags = {W("Title"),
                  D("."),
                  NewTag(TT::Series, nullptr, {"E05", "", "05"}),
                  D("."),
                  NewTag(TT::Series, nullptr, {"S02E07", "02", "07"}),
                  NewTag(TT::Meta, nullptr, {"[one]", "site", "one"}),
                  NewTag(TT::Meta, nullptr, {"[two]", "site", "two"}),
                  NewTag(TT::Meta, nullptr, {"[[lang:en]]", "lang", "en"}),
                  NewTag(TT::Meta, nullptr, {"[REQ]", "req", "REQ"}),
                  NewTag(TT::Group, nullptr, {"-ONE", "ONE"}),
                  NewTag(TT::Group, nullptr, {"-TWO", "TWO"}),
                  NewTag(TT::Ext, F("ext"), {".MKV", "MKV"}),
                  NewTag(TT::Ext, F("ext"), {".AVI", "AVI"})};
  const Release r = TheBuilder().Build(tags, 5);
  EXPECT_EQ(r.Series, 2);
  EXPECT_EQ(r.Episode, 5);
  EXPECT_EQ(r.Site, "one");
  EXPECT_EQ(r.Meta, (std::vector<std::string>{"site:two", "lang:en"}));
  EXPECT_TRUE(r.Req);
  EXPECT_EQ(r.Group, "TWO");
  EXPECT_EQ(r.Ext, "avi");
}

class InspectTest : public testing::TestWithParam<std::pair<std::string, Type>> {};

TEST_P(InspectTest, Type) {
  const Release r = ParseString(GetParam().first);
  EXPECT_EQ(String(r.Type), String(GetParam().second)) << Render(r);
}

INSTANTIATE_TEST_SUITE_P(
    Inspect, InspectTest,
    testing::Values(std::pair<std::string, Type>{"Movie.Title.BluRay3D.x264-GRP", Type::Movie},
                    std::pair<std::string, Type>{"Game.Name.PROPER-CODEX", Type::Game},
                    // A game group passed over: a movie tag outside the group with a resolution.
                    std::pair<std::string, Type>{"Movie.Title.2019.1080p.BluRay.x264-PLAZA", Type::Movie},
                    std::pair<std::string, Type>{"Udemy.Python.Course.S01E02.720p", Type::Episode},
                    std::pair<std::string, Type>{"Udemy.Python.Course.2021", Type::Education},
                    std::pair<std::string, Type>{"The.Daily.Show.2024.03.14.720p.HDTV", Type::Episode},
                    std::pair<std::string, Type>{"Artist-Album-2019-WEB-GRP", Type::Music},
                    std::pair<std::string, Type>{"Artist.Album.2019", Type::Music},
                    std::pair<std::string, Type>{"Just.Some.Words.HDTV", Type::Unknown},
                    std::pair<std::string, Type>{"Show.S01.1080p.BluRay", Type::Series},
                    std::pair<std::string, Type>{"Show.BOXSET.PPV", Type::Series},
                    std::pair<std::string, Type>{"Some.Magazine.March.2019.PDF-GRP", Type::Magazine},
                    std::pair<std::string, Type>{"Title.AudioBook.2019.MP3", Type::Audiobook},
                    std::pair<std::string, Type>{"Some.Tool.v1.2.3-GRP", Type::App},
                    std::pair<std::string, Type>{"Author-Title-2019-RETAiL-EPUB-eBook-GRP", Type::Book}),
    [](const testing::TestParamInfo<std::pair<std::string, Type>>& info) {
      std::string name;
      for (char c : info.param.first) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// With nothing else to go by, a platform or architecture demoted as a title word is taken
// back and decides the type.
TEST(Inspect, RetryRestoresDemotedPlatforms) {
  TagList tags = {W("Tool"), D("."), T(TT::Platform, "Linux").As(TT::Text, nullptr), D("."), W("Thing")};
  const Release r = BuildTags(tags);
  EXPECT_EQ(r.Type, Type::App);
  EXPECT_EQ(r.Platform, "Linux");
  EXPECT_TRUE(r.Tags()[2].Is(TT::Platform));
}

TEST(SpecialDate, MonthNameBeforeAMagazineYear) {
  Release r = ParseString("Some.Magazine.march.2019.PDF-GRP");
  EXPECT_EQ(r.Type, Type::Magazine);
  EXPECT_EQ(r.Month, 3);
  EXPECT_EQ(r.Dates().back(), 4);
  EXPECT_TRUE(r.Tags()[4].Is(TT::Date));
  EXPECT_EQ(r.Tags()[4].Values(), (std::vector<std::string>{"march", "2019", "3", ""}));
  r = ParseString("Some.Magazine.Marchy.2019.PDF-GRP");
  EXPECT_EQ(r.Month, 0);
  EXPECT_TRUE(r.Tags()[4].Is(TT::Text));
}

TEST(Unset, ForeignExclusiveTags) {
  // x64 is exclusive to apps: in a movie (the 3D source, exclusive to movies, decides) it is
  // a word.
  Release r = ParseString("Movie.2019.1080p.x64.BluRay3D-GRP");
  EXPECT_EQ(r.Type, Type::Movie);
  EXPECT_EQ(r.Arch, "");
  EXPECT_TRUE(r.Tags()[6].Is(TT::Text));
  EXPECT_TRUE(r.Tags()[6].Was(TT::Arch));
  EXPECT_EQ(r.Group, "GRP");
  // The game group loses its type in a movie; as the last leftover word it is then taken as
  // the group again.
  r = ParseString("Movie.Title.2019.1080p.BluRay.x264-PLAZA");
  EXPECT_TRUE(r.Tags().back().Is(TT::Text));
  EXPECT_TRUE(r.Tags().back().Was(TT::Group));
  EXPECT_EQ(r.Group, "PLAZA");
  r = ParseString("Game.Name-PLAZA");
  EXPECT_TRUE(r.Tags().back().Is(TT::Group));
  EXPECT_EQ(r.Group, "PLAZA");
}

TEST(Unset, ListFieldsLoseEveryCopy) {
  // LOSSLESS is exclusive to music; in a movie (decided by the last exclusive tag, a 3D
  // source) both copies go.
  const Release r =
      BuildTags({W("Movie"), D("."), NewTag(TT::Date, nullptr, {"2019", "2019", "", ""}), D("."),
                 T(TT::Resolution, "1080p"), D("."), T(TT::Audio, "LOSSLESS"), D("."), T(TT::Audio, "DTS"), D("."),
                 T(TT::Audio, "Lossless"), D("."), T(TT::Source, "BluRay3D")});
  EXPECT_EQ(r.Type, Type::Movie);
  EXPECT_EQ(r.Audio, std::vector<std::string>{"DTS"});
  EXPECT_TRUE(r.Tags()[6].Is(TT::Text));
  // The first tag took every copy out of the field; the second finds none and keeps its type.
  EXPECT_TRUE(r.Tags()[10].Is(TT::Audio));
}

TEST(Unset, TextFieldFilledByAnotherTagStays) {
  // PSP (a game platform) in an app: the field holds Linux, so PSP keeps its type.
  const Release r = BuildTags(
      {W("Tool"), D("."), T(TT::Platform, "Linux"), D("."), T(TT::Platform, "PSP"), D("."), T(TT::Arch, "x64")});
  EXPECT_EQ(r.Type, Type::App);
  EXPECT_EQ(r.Platform, "Linux");
  EXPECT_TRUE(r.Tags()[4].Is(TT::Platform));
}

TEST(Unset, StrategyGuideKeepsItsPlatform) {
  const Release r = BuildTags({W("Game"), D("."), T(TT::Platform, "PS4"), D("."), T(TT::Other, "Strategy.Guide")});
  EXPECT_EQ(r.Type, Type::Book);
  EXPECT_EQ(r.Platform, "PS4");
  EXPECT_TRUE(r.Tags()[2].Is(TT::Platform));
}

TEST(Unset, VideoSourcesAndChannelsOutsideMedia) {
  // A book: the video source becomes text and the later source fills the field.
  Release r = BuildTags({W("Title"), D("."), T(TT::Source, "BluRay"), D("."), T(TT::Source, "eBook")});
  EXPECT_EQ(r.Type, Type::Book);
  EXPECT_EQ(r.Source, "eBook");
  EXPECT_TRUE(r.Tags()[2].Is(TT::Text));
  // An app: channel layouts become text.
  r = BuildTags({W("Tool"), D("."), T(TT::Channels, "5.1"), D("."), T(TT::Platform, "Win64")});
  EXPECT_EQ(r.Type, Type::App);
  EXPECT_EQ(r.Channels, "");
  EXPECT_TRUE(r.Tags()[2].Is(TT::Text));
  EXPECT_EQ(r.Tags()[2].Text(), "5.1");
  // A movie keeps them.
  r = BuildTags({W("Movie"), D("."), T(TT::Resolution, "1080p"), D("."), T(TT::Channels, "5.1")});
  EXPECT_EQ(r.Type, Type::Movie);
  EXPECT_EQ(r.Channels, "5.1");
}

}  // namespace builder_test
}  // namespace strev::releasename
