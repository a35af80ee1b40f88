// Title text assembly, the title strategies by release type, and leftover words.
#include <gtest/gtest.h>

#include "builder_support.h"

namespace strev::releasename {
namespace titles_test {

using namespace testing_support;
using TT = TagType;

Release BuildTags(TagList tags) { return TheBuilder().Build(tags, static_cast<int>(tags.size())); }

struct Row {
  const char* name;
  std::string src;
  std::string title, subtitle = "", alt = "", artist = "";
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class TitleTest : public testing::TestWithParam<Row> {};

TEST_P(TitleTest, Fields) {
  const Row& row = GetParam();
  const Release r = ParseString(row.src);
  SCOPED_TRACE(Render(r) + " " + std::string(String(r.Type)));
  EXPECT_EQ(r.Title, row.title);
  EXPECT_EQ(r.Subtitle, row.subtitle);
  EXPECT_EQ(r.Alt, row.alt);
  EXPECT_EQ(r.Artist, row.artist);
}

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Text, TitleTest,
    testing::Values(Row{"WordsJoinedByDots", "Alpha.Beta.Gamma", "Alpha Beta Gamma"},
                    Row{"CapitalsKeepTheirDots", "S.W.A.T.2017.S01E01.720p.HDTV", "S.W.A.T."},
                    Row{"CapitalsJoinedBySpaces", "S W A T 2017 S01E01 720p HDTV", "S.W.A.T."},
                    Row{"LoneInitialAfterAWord", "John.F.Kennedy.2019.1080p", "John F Kennedy"},
                    Row{"UnderscoresAndHyphens", "Some_Movie-Name.2019.1080p", "Some Movie-Name"},
                    Row{"Ellipsis", "Wait....What.2019.1080p", "Wait... What"},
                    Row{"CharacterReferences", "Tom.&amp;.Jerry.2019.1080p", "Tom & Jerry"},
                    Row{"NumericCharacterReference", "Caf&#233;.Society.2016.1080p", "Café Society"},
                    Row{"PlusSignsBetweenWords", "A.+.B.+.C", "A   B   C"},
                    Row{"SinglePlusStays", "Salt+Pepper", "Salt+Pepper"},
                    Row{"BracketEndsTheTitle", "Movie (Extended) 2019 1080p", "Movie"},
                    Row{"DoubleUnderscoreEndsTheTitle", "Movie__Other.2019.1080p", "Movie"},
                    Row{"TrimmedEnds", "-Movie-.2019.1080p", "Movie"}, Row{"NoTextTag", "[REQ]", ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Movie, TitleTest,
    testing::Values(
        Row{"YearAndResolution", "The.Matrix.1999.1080p.BluRay.x264-GRP", "The Matrix"},
        Row{"SubtitleBetweenYearAndResolution", "Mad.Max.Fury.Road.2015.Black.and.Chrome.Edition.1080p.BluRay",
            "Mad Max Fury Road", "Black and Chrome Edition"},
        Row{"CutAsSubtitle", "Movie.Title.2019.Directors.Cut.1080p.BluRay", "Movie Title", "Directors Cut"},
        Row{"OnlyADelimiterBetween", "Movie.2019.1080p.BluRay", "Movie"},
        Row{"OtherTagBetween", "Movie~Part.Two.2019.PROPER.Words.1080p", "Movie", "Part Two"},
        Row{"TildeSplit", "Movie~The.Subtitle.2019.PROPER.1080p", "Movie", "The Subtitle"},
        Row{"LastTildeWins", "A.Movie~Part.One~The.End.2019.PROPER.1080p", "A Movie~Part One", "The End"},
        // With the resolution right after the year the box-set variant is consulted instead, and
        // nothing else.
        Row{"NoTildeSplitNextToTheYear", "Movie~The.Subtitle.2019.1080p", "Movie~The Subtitle"},
        Row{"LoneFinalInitialLosesItsDot", "Plan.9.From.Outer.Space.X.1959.DVDRip", "Plan 9 From Outer Space X"},
        Row{"AlsoKnownAs", "Amelie.AKA.Le.Fabuleux.Destin.2001.720p.BluRay", "Amelie", "", "Le Fabuleux Destin"},
        Row{"TwoAKAs", "Alpha.AKA.Beta.AKA.Gamma.2001.720p", "Alpha AKA Beta AKA Gamma"},
        Row{"AKAIsCaseSensitive", "Amelie.aka.Le.Fabuleux.2001.720p", "Amelie aka Le Fabuleux"},
        Row{"EmptySideOfAKA", "AKA.Something.2001.720p", "AKA Something"},
        Row{"BoxSetDisc", "The.Lord.of.the.Rings.The.Return.of.the.King.Extended.Edition.D01.1080p.BluRay",
            "The Lord of the Rings The Return of", "the King Extended Edition"},
        Row{"BoxSetWithoutDisc", "The.Lord.of.the.Rings.The.Return.of.the.King.Extended.Edition.1080p.BluRay",
            "The Lord of the Rings The Return of the King"}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Episode, TitleTest,
    testing::Values(
        Row{"EpisodeTitle", "Game.of.Thrones.S08E03.The.Long.Night.1080p.AMZN.WEB-DL.DDP5.1.H.264-GoT",
            "Game of Thrones", "The Long Night"},
        Row{"SkipsTagsBeforeTheEpisodeTitle", "Show.S01E02.720p.WEB.Pilot.Part.Two.x264", "Show", "Pilot Part Two"},
        Row{"DailyShow", "The.Daily.Show.2024.03.14.Guest.Name.720p.WEB.h264-EDITH", "The Daily Show", "Guest Name"},
        Row{"SeasonPack", "Breaking.Bad.S01.COMPLETE.1080p.BluRay.x264-ROVERS", "Breaking Bad"},
        Row{"Anime", "[SubsPlease] Frieren - 05 (1080p) [ABCD1234].mkv", "Frieren"},
        Row{"AlsoKnownAsInAShow", "Show.AKA.Other.S01E01.720p", "Show", "", "Other"}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    AppGameOther, TitleTest,
    testing::Values(Row{"AppKeepsItsYear", "Adobe.Photoshop.2024.v25.0.Win64-XYZ", "Adobe Photoshop 2024"},
                    Row{"GameTitle", "Cyberpunk.2077.Update.v2.1-RUNE", "Cyberpunk 2077 Update"},
                    Row{"Comic", "Batman.2022.CBR-GRP", "Batman"},
                    Row{"Education", "Udemy.Learn.Python.Programming.2023-GRP", "Learn Python Programming"}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Music, TitleTest,
    testing::Values(
        Row{"ArtistAlbum", "Pink.Floyd-The.Dark.Side.Of.The.Moon-REMASTERED-CD-FLAC-2011-GRP",
            "The Dark Side Of The Moon", "", "", "Pink Floyd"},
        Row{"SpacedHyphenBeforeALaterHyphen", "Some Artist - Album-Name-WEB-2019-GRP", "Album-Name", "", "",
            "Some Artist"},
        Row{"ParenthesisedPart", "Artist (Side A) Album-WEB-2019-GRP", "(Side A) Album", "", "", "Artist"},
        Row{"DateAfterTheRun", "Artist.Name.2019.Album.Title-WEB-GRP", "Album Title", "", "", "Artist Name"},
        Row{"RemixStaysInTheTitle", "Artist-Song.REMiX-WEB-2019-GRP", "Song REMiX", "", "", "Artist"},
        Row{"OtherTagEndsTheRun", "Artist-Album-PROMO-WEB-2019-GRP", "Album", "", "", "Artist"},
        Row{"SubtitleAfterAHyphen", "Artist_Name_2019_-_Album_Title-WEB-GRP", "Album Title", "", "", "Artist Name"}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Book, TitleTest,
    testing::Values(Row{"AuthorTitle", "Stephen.King-The.Shining.EPUB-GRP", "The Shining", "", "", "Stephen King"},
                    Row{"AuthorTitleSubtitle", "Author Name - Great Title; A Subtitle (eBook) EPUB", "Great Title",
                        "A Subtitle", "", "Author Name"},
                    Row{"NumberRangeIsNoAuthor", "Chapters.1-2.Notes.EPUB-GRP", "Chapters 1-2 Notes"}),
    RowName);

TEST(BookTitles, GathersStretchesAndGuides) {
  // Words around another tag are gathered into one title; platforms count as words; a
  // strategy guide adds its words.
  const Release r = BuildTags({W("Game"), D("."), W("Name"), D("."), T(TT::Source, "WEB"), D("."), W("Guide"), D("."),
                               T(TT::Platform, "PS4"), D("."), T(TT::Other, "Strategy.Guide")});
  EXPECT_EQ(r.Type, Type::Book);
  EXPECT_EQ(r.Title, "Game Name Guide PS4 Strategy Guide");
}

TEST(MusicTitles, TailTagsNeverEnterTheTitle) {
  TagList tags = {W("Artist"), D("-"),   W("Album"), D("-"), NewTag(TT::Date, nullptr, {"2019", "2019", "", ""}),
                  D("-"),      W("Tail")};
  const Release r = TheBuilder().Build(tags, 5);
  EXPECT_EQ(r.Type, Type::Music);
  EXPECT_EQ(r.Artist, "Artist");
  EXPECT_EQ(r.Title, "Album");
}

struct LeftoverRow {
  const char* name;
  std::string src;
  std::string sum, group;
  std::vector<std::string> unused;  // texts of the unused tags
};

void PrintTo(const LeftoverRow& row, std::ostream* os) { *os << row.name; }

class LeftoverTest : public testing::TestWithParam<LeftoverRow> {};

TEST_P(LeftoverTest, SumAndGroup) {
  const LeftoverRow& row = GetParam();
  const Release r = ParseString(row.src);
  SCOPED_TRACE(Render(r));
  EXPECT_EQ(r.Sum, row.sum);
  EXPECT_EQ(r.Group, row.group);
  std::vector<std::string> unused;
  for (int pos : r.Unused()) unused.push_back(r.Tags()[pos].Text());
  EXPECT_EQ(unused, row.unused);
}

INSTANTIATE_TEST_SUITE_P(
    Leftover, LeftoverTest,
    testing::Values(LeftoverRow{"Checksum", "Movie.2019.1080p.Word.1A2B3C4D", "1A2B3C4D", "", {"Word"}},
                    LeftoverRow{"ChecksumInAnEpisodeTitle", "Show - 05 - Title 1A2B3C4D", "", "", {}},
                    LeftoverRow{"HexLettersAreAGroup", "Show.2019.1080p.ABCDEFAB", "", "ABCDEFAB", {}},
                    LeftoverRow{"DigitsAreNoGroup", "Show.2019.1080p.12345", "", "", {"12345"}},
                    LeftoverRow{"EightDigitsAreASum", "Show.2019.1080p.12345678", "12345678", "", {}},
                    LeftoverRow{"LexedGroupStays", "Show.2019.1080p.Words-GRP", "", "GRP", {"Words"}},
                    LeftoverRow{"TwoWordsWiden", "Movie 2019 1080p Some Grp", "", "Some Grp", {}},
                    LeftoverRow{"DottedWordsDoNot", "Movie.2019.1080p.Some.Grp", "", "Grp", {"Some"}},
                    LeftoverRow{"TooLongToWiden", "Movie 2019 1080p Longer Group", "", "Group", {"Longer"}},
                    LeftoverRow{"DigitRefusesWidening", "Movie 2019 1080p Team2 Grp", "", "Grp", {"Team2"}},
                    LeftoverRow{"NothingLeft", "Movie.2019.1080p.BluRay-GRP", "", "GRP", {}},
                    LeftoverRow{
                        "WordsBeforeTheSeriesMarker", "Show.Name.2019.Extra.S01E01.720p.HDTV.x264", "", "Extra", {}}),
    [](const testing::TestParamInfo<LeftoverRow>& info) { return info.param.name; });

}  // namespace titles_test
}  // namespace strev::releasename

namespace strev::releasename {
namespace titles_test {

using namespace testing_support;

// An artist, a parenthesised part and a title before a date; the subtitle step stops at the
// tags lexed from the end.
TEST(MusicTitles, ParenthesisedPartBeforeADate) {
  TagList tags = {W("Artist"), D("("), W("Live"), D(")"), W("Album"), D("-"),
                  NewTag(TagType::Date, nullptr, {"2019", "2019", "", ""}), D("("), W("Tail")};
  const Release r = TheBuilder().Build(tags, 8);
  EXPECT_EQ(r.Type, Type::Music);
  EXPECT_EQ(r.Artist, "Artist");
  EXPECT_EQ(r.Title, "(Live) Album");
}

}  // namespace titles_test
}  // namespace strev::releasename
