// What each lexer makes of the texts it is meant for, run at a position as the parser runs it.
#include <gtest/gtest.h>

#include "lexer_support.h"

namespace strev::releasename {
namespace lexers_test {

using testing_support::LexAt;

struct Row {
  const char* name;
  std::function<LexerPtr()> make;
  std::string src;
  std::size_t at;
  std::string want;       // Render() of the tags; empty for no match
  std::size_t wantI = 0;  // the new position when it matched
};

class LexerVectorTest : public testing::TestWithParam<Row> {};

TEST_P(LexerVectorTest, Lexes) {
  const Row& row = GetParam();
  auto result = LexAt(row.make(), row.src, row.at);
  if (row.want.empty()) {
    EXPECT_FALSE(result.matched) << result.Render();
    EXPECT_EQ(result.i, row.at);
    EXPECT_TRUE(result.start.empty() && result.end.empty());
    return;
  }
  EXPECT_TRUE(result.matched);
  EXPECT_EQ(result.Render(), row.want);
  if (row.wantI != 0) {
    EXPECT_EQ(result.i, row.wantI);
  }
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

LexerPtr Date() { return NewDateLexer(DateExprs()); }
LexerPtr Series() { return NewSeriesLexer(SeriesExprs()); }
LexerPtr Version() { return NewVersionLexer(VersionExprs()); }
LexerPtr Disc() { return NewDiscLexer(DiscExprs()); }
LexerPtr DiscYear() { return NewDiscSourceYearLexer(DiscSourceYearExprs()); }

INSTANTIATE_TEST_SUITE_P(
    Date, LexerVectorTest,
    testing::Values(Row{"Year", Date, "2019", 0, R"t(Date["2019" "2019" "" ""])t", 4},
                    Row{"YearMonthDay", Date, "2019.05.06", 0, R"t(Date["2019.05.06" "2019" "05" "06"])t", 10},
                    Row{"MonthOutOfRange", Date, "2019.13.01", 0, ""},
                    Row{"MonthFirst", Date, "06.05.2019", 0, R"t(Date["06.05.2019" "2019" "06" "05"])t"},
                    // After the month-first expression refuses month 13, the day-first one reads it.
                    Row{"DayFirstAfterRefusal", Date, "13.05.2019", 0, R"t(Date["13.05.2019" "2019" "05" "13"])t"},
                    Row{"DayFirstAnyMonth", Date, "30.02.2019", 0, R"t(Date["30.02.2019" "2019" "02" "30"])t"},
                    Row{"YearMonthAfterBadDay", Date, "2019.05.40", 0, R"t(Date["2019.05" "2019" "05" ""])t", 7},
                    Row{"DayMonthName", Date, "5th May 2019", 0, R"t(Date["5th May 2019" "2019" "05" "05"])t"},
                    Row{"MonthDayYear", Date, "Sep 3 2021", 0, R"t(Date["Sep 3 2021" "2021" "09" "03"])t"},
                    Row{"FullMonthAnyCase", Date, "3.SEPTEMBER.2021", 0,
                        R"t(Date["3.SEPTEMBER.2021" "2021" "09" "03"])t"},
                    Row{"TwoDigitYear", Date, "21.03.07", 0, R"t(Date["21.03.07" "2021" "03" "07"])t"},
                    Row{"TwoDigitYearShortParts", Date, "21.3.7", 0, ""},
                    Row{"SourceTextInValue", Date, "x_2019_05_06", 2, R"t(Date["2019_05_06" "2019" "05" "06"])t", 12},
                    Row{"NotAtAWordEnd", Date, "2019x", 0, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Series, LexerVectorTest,
    testing::Values(
        Row{"SeasonEpisode", Series, "S01E02", 0, R"t(Series["S01E02" "01" "02"])t", 6},
        Row{"Season", Series, "S01", 0, R"t(Series["S01" "01" ""])t"},
        Row{"MultiEpisode", Series, "S01E01E02", 0, R"t(Series["S01E01E02" "01" "01" "02"])t"},
        // The first expression matches S01E01 and wins over the longer multi-episode one.
        Row{"FirstExpressionWins", Series, "S01E01-E02", 0, R"t(Series["S01E01" "01" "01"])t", 6},
        Row{"MultiSeason", Series, "S01S02S03", 0,
            R"t(Series["S01" "01" ""] Series["S02" "02" ""] Series["S03" "03" ""])t"},
        Row{"SeasonDisc", Series, "S01D02", 0, R"t(Series["S01" "01" ""] Disc["D02" "D" "02"])t"},
        Row{"SeasonDVD", Series, "S01DVD2", 0, R"t(Series["S01" "01" ""] Source["DVD" "DVD"] Disc["2" "DVD" "2"])t"},
        Row{"SeasonDiscWord", Series, "S01Disc.2", 0, R"t(Series["S01" "01" ""] Disc["Disc.2" "DISC" "2"])t"},
        Row{"YearSeason", Series, "S2019E05", 0, R"t(Series["S2019E05" "2019" "05"] Date["" "2019" "" ""])t"},
        Row{"EpisodeVersion", Series, "02v2", 0, R"t(Series["02" "" "02"] Version["v2" "v2"])t"},
        Row{"SeasonTakesItsSeparator", Series, "S01.05.v2", 0, R"t(Series["S01." "01" ""])t", 4},
        Row{"Cross", Series, "1x02", 0, R"t(Series["1x02" "1" "02"])t"},
        Row{"Words", Series, "Season.1", 0, R"t(Series["Season.1" "1" ""])t"},
        Row{"Volume", Series, "Vol.1.No.2", 0, R"t(Series["Vol.1.No.2" "1" "2"])t"},
        Row{"Episode", Series, "Ep.05", 0, R"t(Series["Ep.05" "" "05"])t"}, Row{"NotAWord", Series, "S01Extra", 0, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Episode, LexerVectorTest,
    testing::Values(Row{"AfterSpacedHyphen", NewEpisodeLexer, "Show - 05 [1080p]", 7, R"t(Series["05" "" "05"])t", 9},
                    Row{"BracketAfter", NewEpisodeLexer, "Show - 05_[1080p]", 7,
                        R"t(Series["05" "" "05"] Delim["_[" "_["])t", 11},
                    Row{"AtTheEnd", NewEpisodeLexer, "Show - 05", 7, R"t(Series["05" "" "05"])t", 9},
                    Row{"Comma", NewEpisodeLexer, "Show - 1,000 Days", 7, ""},
                    Row{"NoHyphenBefore", NewEpisodeLexer, "Show 05", 5, ""},
                    Row{"TooLong", NewEpisodeLexer, "Show - 123456", 7, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(Version, LexerVectorTest,
                         testing::Values(Row{"Word", Version, "Version.V1.2", 0, R"t(Version["Version.V1.2" "v1.2"])t"},
                                         Row{"Spaced", Version, "v1 2", 0, R"t(Version["v1 2" "v1.2"])t"},
                                         Row{"Dotted", Version, "1.2.3", 0, R"t(Version["1.2.3" "v1.2.3"])t"},
                                         Row{"Number", Version, "Version 2020", 0,
                                             R"t(Version["Version 2020" "2020"])t"},
                                         Row{"Plain", Version, "v2", 0, R"t(Version["v2" "v2"])t"},
                                         Row{"NotAVersion", Version, "vacation", 0, ""}),
                         RowName);

INSTANTIATE_TEST_SUITE_P(
    Disc, LexerVectorTest,
    testing::Values(Row{"Number", Disc, "D01", 0, R"t(Disc["D01" "D" "01"])t"},
                    Row{"Word", Disc, "Disc.1", 0, R"t(Disc["Disc.1" "D" "1"])t"},
                    Row{"Count", Disc, "2Discs", 0, R"t(Disc["2Discs" "S" "2"])t"},
                    Row{"CD", Disc, "CD1", 0, R"t(Source["CD" "CD" "CD"] Disc["1" "CD" "1"])t"},
                    Row{"DVD", Disc, "DVD-2", 0, R"t(Source["DVD" "DVD" "DVD"] Disc["-2" "DVD" "2"])t"},
                    Row{"TimesDVD9", Disc, "2xDVD9", 0, R"t(Disc["2x" "X" "2"] Size["DVD9" "DVD9"])t"},
                    Row{"TimesCD", Disc, "2xCD", 0, R"t(Disc["2x" "X" "2"] Source["CD" "CD"])t"},
                    // Without an x the count ends where its digits end.
                    Row{"CountDVD9", Disc, "2DVD9", 0, R"t(Disc["2" "X" "2"] Size["DVD9" "DVD9"])t", 5},
                    Row{"CountCD", Disc, "2CD", 0, R"t(Disc["2" "X" "2"] Source["CD" "CD"])t", 3},
                    Row{"CountCDs", Disc, "3CDs", 0, R"t(Disc["3" "X" "3"] Source["CDs" "CDS"])t"},
                    Row{"CDsCount", Disc, "CDs2", 0, R"t(Source["CDs" "CD"] Disc["2" "X" "2"])t"},
                    Row{"DVD5Alone", Disc, "DVD5", 0, ""}, Row{"DVD9Alone", Disc, "DVD9", 0, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    DiscSourceYear, LexerVectorTest,
    testing::Values(Row{"CountSourceYear", DiscYear, "2CD2019", 0,
                        R"t(Disc["2" "X" "2"] Source["CD" "CD"] Date["2019" "2019" "" ""])t", 7},
                    Row{"Web", DiscYear, "WEB2020.x", 0, R"t(Source["WEB" "WEB"] Date["2020" "2020" "" ""])t", 7},
                    Row{"Vinyl", DiscYear, "Vinyl1998", 0, R"t(Source["Vinyl" "Vinyl"] Date["1998" "1998" "" ""])t"},
                    Row{"WebOldYear", DiscYear, "WEB1998", 0, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Ends, LexerVectorTest,
    testing::Values(Row{"Whitespace", NewTrimWhitespaceLexer, " \t Name \u2B50\uFE0F", 0,
                        "Whitespace[\" \\t \" \" \"] | Whitespace[\" \u2B50\uFE0F\" \"\uFE0F\"]", 3},
                    Row{"OnlyWhitespace", NewTrimWhitespaceLexer, "   ", 0, R"t(Whitespace["   " " "])t", 3},
                    Row{"Ext", NewExtLexer, "Movie.2019.1080p.mkv", 0, R"t(| Ext[".mkv" "mkv"])t"},
                    Row{"ExtLongestSuffix", NewExtLexer, "app.tar.gz", 0, R"t(| Ext[".tar.gz" "tar.gz"])t"},
                    Row{"ExtCase", NewExtLexer, "Movie.MKV", 0, R"t(| Ext[".MKV" "MKV"])t"},
                    Row{"ExtNotLast", NewExtLexer, "movie.mkv.nfo", 0, ""}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Table, LexerVectorTest,
    testing::Values(
        Row{"Resolution", [] { return NewRegexpLexer(TagType::Resolution, true); }, "1080p.BluRay", 0,
            R"t(Resolution["1080p" "1080p" ""])t", 5},
        Row{"ResolutionUnderscore", [] { return NewRegexpLexer(TagType::Resolution, true); }, "1080p_BluRay", 0,
            R"t(Resolution["1080p" "1080p" ""])t", 5},
        Row{"ResolutionPlaceholder", [] { return NewRegexpLexer(TagType::Resolution, true); }, "1234p", 0,
            R"t(Resolution["1234p" "1234p" "1234"])t"},
        Row{"SizeGroups", [] { return NewRegexpLexer(TagType::Size, true); }, "1.5GiB", 0,
            R"t(Size["1.5GiB" "1.5GiB" "1.5" "GiB"])t"},
        Row{"LanguageExactCase", [] { return NewRegexpLexer(TagType::Language, false); }, "VOSTFR", 0,
            R"t(Language["VOSTFR" "VOSTFR" "" "" "" ""])t"},
        Row{"LanguageOtherCase", [] { return NewRegexpLexer(TagType::Language, false); }, "vostfr", 0, ""},
        Row{"LanguageLocalCase", [] { return NewRegexpLexer(TagType::Language, false); }, "English", 0,
            R"t(Language["English" "English" "" "" "" ""])t"},
        Row{"HDRBeforePlus", [] { return NewRegexpSourceLexer(TagType::HDR, true); }, "HDR10+.x265", 0,
            R"t(HDR["HDR10+" "HDR10+"] Delim["." "."])t", 7},
        Row{"CodecAtBoundary", [] { return NewRegexpSourceLexer(TagType::Codec, true); }, "x264-GRP", 0,
            R"t(Codec["x264" "x264"])t", 4},
        Row{"CodecBeforeUnderscore", [] { return NewRegexpSourceLexer(TagType::Codec, true); }, "x264_GRP", 0,
            R"t(Codec["x264" "x264"] Delim["_" "_"])t", 5},
        Row{"AudioChannels", NewAudioLexer, "DDP5.1.H.264", 0, R"t(Audio["DDP" "DDP"] Channels["5.1" "5.1"])t", 6},
        Row{"AudioGluedCodec", NewAudioLexer, "DDP5.1x264", 0, R"t(Audio["DDP" "DDP"] Channels["5.1" "5.1"])t", 6},
        Row{"AudioPlus", NewAudioLexer, "DD+.x264", 0, R"t(Audio["DD+." "DD+"])t", 4},
        Row{"AudioChannelsUnderscore", NewAudioLexer, "DDP5.1_x264", 0,
            R"t(Audio["DDP" "DDP"] Channels["5.1" "5.1"] Delim["_" "_"])t", 7},
        Row{"AudioLongestFirst", NewAudioLexer, "DTS-HD.MA.7.1", 0,
            R"t(Audio["DTS-HD.MA." "DTS-HD.MA"] Channels["7.1" "7.1"])t", 13},
        Row{"AudioNotInAWord", NewAudioLexer, "DDR", 0, ""},
        Row{"GenreParenthesised", NewGenreLexer, "(Documentary)", 1, R"t(Genre["Documentary)" "Documentary"])t", 13},
        Row{"GenreLongerFirst", NewGenreLexer, "(Musical)", 1, R"t(Genre["Musical)" "Musical"])t"},
        Row{"GenreBare", NewGenreLexer, "Drama", 0, ""},
        Row{"GenreMarker", NewGenreLexer, "ANIME", 0, R"t(Genre["ANIME" "ANIME"])t"},
        Row{"GenreMarkerCase", NewGenreLexer, "anime", 0, ""},
        Row{"ID", NewIDLexer, "(AB12345)", 1, R"t(ID["AB12345)" "AB12345"])t", 9},
        Row{"IDDigits", NewIDLexer, "(1234567)", 1, R"t(ID["1234567)" "1234567"])t"},
        Row{"IDOneLetter", NewIDLexer, "(B0012345)", 1, ""},
        Row{"IDManyDelimiters", NewIDLexer, "(12-34-56-78-90)", 1, ""},
        Row{"IDWithoutParenthesis", NewIDLexer, "AB12345)", 0, ""}),
    RowName);

}  // namespace lexers_test
}  // namespace strev::releasename
