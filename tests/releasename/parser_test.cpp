// The tag parser's scan, the once-run end lexers as the parser runs them, its short words,
// and one parser shared by many threads.
#include "releasename/parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/strings.h"

#include "lexer_support.h"

namespace strev::releasename {
namespace parser_test {

using TT = TagType;

// "<Type:canonical>" of every tag, "|" where the tags lexed from the end begin.
std::string Render(std::string_view name) {
  auto [tags, end] = ParseTagsString(name);
  std::string out;
  for (int k = 0; k < static_cast<int>(tags.size()); ++k) {
    if (k == end) out += "|";
    out += fmt::format("{:e}", tags[k]);
  }
  return out;
}

struct Row {
  const char* name;
  std::string src;
  std::string want;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ParseTest : public testing::TestWithParam<Row> {};

TEST_P(ParseTest, Tags) {
  EXPECT_EQ(Render(GetParam().src), GetParam().want);
  // The tags spell the name.
  auto [tags, end] = ParseTagsString(GetParam().src);
  std::string text;
  for (const Tag& tag : tags) text += tag.Value(0);
  EXPECT_EQ(text, GetParam().src);
}

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Scan, ParseTest,
    testing::Values(Row{"Empty", "", ""}, Row{"TwoWords", "Hello.World", "<Text:Hello><Delim:.><Text:World>"},
                    Row{"Ellipsis", "Wait...2019", "<Text:Wait><Delim:...><Date:2019>"},
                    Row{"FourDots", "Wait....2019", "<Text:Wait><Delim:...><Delim:.><Date:2019>"},
                    Row{"MixedRun", "Some - [Thing] x", "<Text:Some><Delim: - [><Text:Thing><Delim:] ><Text:x>"},
                    Row{"WorkBufferCharacters", "A_B,C+D",
                        "<Text:A><Delim:_><Text:B><Delim:,><Text:C><Delim:+><Text:D>"},
                    Row{"VerticalTabIsNoDelimiter", "A\vB", "<Text:A\\vB>"},
                    // The version lexer waits for a first token.
                    Row{"NotFirstVersion", "v2.Title.v3", "<Text:v2><Delim:.><Text:Title><Delim:.><Version:v3>"},
                    Row{"NotFirstAfterTag", "2019.v3", "<Date:2019><Delim:.><Version:v3>"},
                    Row{"EndTagsInTextOrder", " Movie.2019-GRP.mkv ",
                        "<Whitespace: ><Text:Movie><Delim:.><Date:2019>|<Delim:-><Group:GRP><Ext:mkv><Whitespace: >"}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Ends, ParseTest,
    testing::Values(
        Row{"Extension", "Movie.2019.1080p.mkv",
            "<Text:Movie><Delim:.><Date:2019><Delim:.><Resolution:1080p>|<Ext:mkv>"},
        Row{"OnlyWhitespace", "   ", "<Whitespace: >"},
        Row{"RequestInFront", "[REQ] Movie 2019", "<Meta:[REQ]><Text:Movie><Delim: ><Date:2019>"},
        Row{"RequestParens", "(REQUEST) Movie 2019", "<Meta:[REQ]><Text:Movie><Delim: ><Date:2019>"},
        Row{"RequestBraces", "{REQ} Movie 2019", "<Meta:[REQ]><Text:Movie><Delim: ><Date:2019>"},
        Row{"Checksum", "Movie 2019 [ABCD1234]", "<Text:Movie><Delim: ><Date:2019>|<Meta:[ABCD1234]>"},
        Row{"LowerHexIsASite", "Movie 2019 [abcd1234]", "<Text:Movie><Delim: ><Date:2019>|<Meta:[abcd1234]>"},
        Row{"FreeKey", "Movie 2019 [[source: xyz]]", "<Text:Movie><Delim: ><Date:2019>|<Meta:[[source:xyz]]>"},
        Row{"Password", "Movie 2019 {{secret}}", "<Text:Movie><Delim: ><Date:2019>|<Meta:{{secret}}>"},
        Row{"SiteDashes", "Movie 2019 -={site}=-", "<Text:Movie><Delim: ><Date:2019>|<Meta:[site]>"},
        // A short tag is no site; the refused form still marks the site key as seen.
        Row{"ShortTagIsNoSite", "[mysite] Movie [DTS]", "<Meta:[mysite]><Text:Movie><Delim: [><Audio:DTS>|<Delim:]>"},
        Row{"SiteSeenOnce", "[DTS] Movie [mysite]",
            "<Delim:[><Audio:DTS><Delim:] ><Text:Movie><Delim: [><Text:mysite>|<Delim:]>"},
        Row{"RequestKeyOnce", "[REQ] Movie [REQ]", "<Meta:[REQ]><Text:Movie>|<Meta:[REQ]>"},
        Row{"LeadingDelimitersBeforeMeta", "-.[site] Movie", "<Delim:-.><Meta:[site]><Text:Movie>"},
        Row{"LeadingDelimitersStay", "-. Movie", "<Delim:-. ><Text:Movie>"},
        Row{"ClosingBracketBlocksTheGroup", "Movie 2019 1080p-GRP)",
            "<Text:Movie><Delim: ><Date:2019><Delim: ><Resolution:1080p><Delim:-><Text:GRP>|<Delim:)>"},
        Row{"Group", "Movie.2019.1080p.BluRay.x264-GRP",
            "<Text:Movie><Delim:.><Date:2019><Delim:.><Resolution:1080p><Delim:.><Source:BluRay><Delim:.>"
            "<Codec:x264>|<Delim:-><Group:GRP>"},
        Row{"GroupOfWords", "Movie.2019-Some Group", "<Text:Movie><Delim:.><Date:2019>|<Delim:-><Group:Some Group>"},
        Row{"GroupTooLong", "Movie.2019-A Very Long Group Name",
            "<Text:Movie><Delim:.><Date:2019><Delim:-><Text:A><Delim: ><Text:Very><Delim: ><Text:Long><Delim: >"
            "<Text:Group><Delim: ><Text:Name>"},
        Row{"ListedGroup", "Game.Name-CODEX", "<Text:Game><Delim:.><Text:Name>|<Group:CODEX>"},
        Row{"OtherSuffix", "Movie.2019.1080p-GRP_iNT",
            "<Text:Movie><Delim:.><Date:2019><Delim:.><Resolution:1080p>|<Delim:-><Group:GRP><Other:INTERNAL>"},
        Row{"HyphenBeforeTheYear", "Some-Title 2019 WEB",
            "<Text:Some><Delim:-><Text:Title><Delim: ><Date:2019><Delim: ><Source:WEB>"},
        Row{"ShortTagIsNoGroup", "Movie.2019-FLAC", "<Text:Movie><Delim:.><Date:2019><Delim:-><Audio:FLAC>"},
        Row{"LowerCaseShortTagIsAGroup", "Movie.2019-flac", "<Text:Movie><Delim:.><Date:2019>|<Delim:-><Group:flac>"}),
    RowName);

// HDR rows add no short words; "DTS-HD.MA" adds DTS, HD and MA.
INSTANTIATE_TEST_SUITE_P(
    ShortTags, ParseTest,
    testing::Values(
        Row{"HDRIsNotShort", "Movie 2019 [DV]", "<Text:Movie><Delim: ><Date:2019>|<Meta:[DV]>"},
        Row{"HLGIsNotShort", "Movie 2019 [HLG]", "<Text:Movie><Delim: ><Date:2019>|<Meta:[HLG]>"},
        Row{"AACIsShort", "Movie 2019 [AAC]", "<Text:Movie><Delim: ><Date:2019><Delim: [><Audio:AAC>|<Delim:]>"},
        Row{"HDIsShort", "Movie 2019 [HD]", "<Text:Movie><Delim: ><Date:2019><Delim: [><Text:HD>|<Delim:]>"},
        Row{"MAIsShort", "Movie 2019 [MA]", "<Text:Movie><Delim: ><Date:2019><Delim: [><Collection:MA>|<Delim:]>"}),
    RowName);

// A lexer that reports a match without moving on is passed over, and what it added dropped:
// the scan goes on and ends.
TEST(Parser, LexerThatDoesNotMoveCountsAsNoMatch) {
  std::vector<LexerPtr> lexers;
  auto stalled = std::make_unique<TagLexer>();
  stalled->Lex = [](std::string_view, std::string_view, TagList& start, TagList&, std::size_t&, std::size_t&) {
    start.push_back(NewTag(TagType::Other, nullptr, {"", "stuck"}));
    return true;
  };
  lexers.push_back(std::move(stalled));
  lexers.push_back(NewRegexpLexer(TagType::Resolution, true));
  auto parser = NewTagParser(taginfo::All(), std::move(lexers));
  auto [tags, end] = parser->Parse("Movie.1080p");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_TRUE(tags[0].Is(TagType::Text));
  EXPECT_TRUE(tags[2].Is(TagType::Resolution));
}

// An extra table row that matches the empty text makes its type's alternation match nothing
// at a word boundary; parsing still ends and spells the name.
TEST(Parser, EmptyMatchingRowDoesNotHang) {
  auto extra = taginfo::LoadBytes("Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\nsize,Z,,z?,,,\n");
  ASSERT_TRUE(extra.has_value());
  auto parser = NewTagParser(taginfo::All({*extra}), DefaultLexers());
  auto [tags, end] = parser->Parse("Some.Movie.2019.1080p.WEB-DL-GRP");
  std::string text;
  for (const Tag& tag : tags) text += tag.Value(0);
  EXPECT_EQ(text, "Some.Movie.2019.1080p.WEB-DL-GRP");
  const Release r = parser->ParseRelease("Some.Movie.2019.1080p.WEB-DL-GRP");
  EXPECT_EQ(r.Title, "Some Movie");
  EXPECT_EQ(r.Resolution, "1080p");
}

TEST(Parser, ExtraRowsReachTheLexers) {
  auto extra = taginfo::LoadBytes("Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\ncollection,XMPL,,,,,\n");
  ASSERT_TRUE(extra.has_value());
  auto parser = NewTagParser(taginfo::All({*extra}), DefaultLexers());
  EXPECT_EQ(parser->ParseRelease("Show.S01E01.1080p.XMPL.WEB-DL.x264-GRP").Collection, "XMPL");
  EXPECT_EQ(ParseString("Show.S01E01.1080p.XMPL.WEB-DL.x264-GRP").Collection, "");
}

TEST(Parser, ReleaseKeepsItsParserAlive) {
  Release r;
  {
    auto parser = NewDefaultParser();
    r = parser->ParseRelease("Movie.2019.1080p.BluRay.DTS-HD.MA.5.1.x264-GRP");
  }
  EXPECT_EQ(fmt::format("{:e}", r).find("<Audio:DTS-HD.MA>") != std::string::npos, true);
}

}  // namespace parser_test
}  // namespace strev::releasename

namespace strev::releasename {
namespace parser_test {

// Any text parses: no failure, no stall, and the tags spell the text. The seed is fixed, so a
// failure reproduces; the failing text is printed in escaped form.
TEST(Parser, AnyTextParses) {
  const std::vector<std::string> pieces = {
      "S01", "E02", "x", "-", ".", "_", " ", "[", "]", "(", ")", "{", "}", "{{", "}}", "[[", "]]", "~", "+", ",",
      "2019", "05", "1080p", "DTS-HD.MA", "5.1", "WEB", "GRP", "REQ", "1A2B3C4D", "v2", "CD", "2CD", "DVD9", "D01",
      "...", "AKA", "the", "&amp;", "&#x41;", "\xff", "\xe2\x82", "é", "⭐", "\uFE0F", "MULTi2", "NLSUB", "Season",
      "Vol", "No", "-={", "}=-", ":", "\t", "\n", "19xx", "Part", "CBR", "FLAC", "LOSSLESS", "16BIT", "Win64", "PS4",
      "BOOTLEG", "ANIME", "(AB12345)", "Documentary", "March", ";", "--", "__", "mkv", "tar.gz"};
  std::mt19937 rng(7);
  auto parser = NewDefaultParser();
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (unsigned n = rng() % 24; n > 0; --n) text += pieces[rng() % pieces.size()];
    auto [tags, end] = parser->Parse(text);
    std::string spelled;
    for (const Tag& tag : tags) spelled += tag.Value(0);
    ASSERT_EQ(spelled, text) << Quote(text);
    ASSERT_LE(end, static_cast<int>(tags.size()));
    const Release r = parser->ParseRelease(text);
    ASSERT_EQ(r.String(), text) << Quote(text);
  }
}

}  // namespace parser_test
}  // namespace strev::releasename
