#include "metadata/discparse/discparse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/strings.h"

namespace strev::discparse {
namespace discparse_test {

// One playlist block as a disc scan writes it: banner, forum code blocks (the second holds
// the disc and playlist report, the stream tables and the file table), then the quick
// summary. The dash row's earlier columns are shorter than the last one, whose 13 dashes
// end the table's head.
std::string Block(std::string_view playlist, std::string_view summary) {
  std::string text = "********************\nPLAYLIST: ";
  text += playlist;
  text += "\n********************\n\n<--- BEGIN FORUMS PASTE --->\n[code]\n";
  text += "                                                Total   Video\n";
  text += "Title                                           Codec   Length\n";
  text += "[/code]\n\n[code]\n\n\nDISC INFO:\n\nDisc Title:     Sample Disc\n";
  text += "Disc Size:      46,123,456,789 bytes\n\nPLAYLIST REPORT:\n\nName:  ";
  text += playlist;
  text += "\n\nVIDEO:\n\nCodec  Bitrate\n-----  -------\nMPEG-H HEVC Video  65090 kbps\n\n";
  text += "FILES:\n\n";
  text += "Name            Time In         Length          Size            Total Bitrate\n";
  text += "----------      ----------      ----------      ----------      -------------\n";
  text += "00001.M2TS      0:00:00.000     1:42:33.440     46,000,000,000  59,812\n";
  text += "00002.M2TS (1)  0:10:00.000     0:45:12.345     9,876,543,210   28,123\n\n";
  text += "CHAPTERS:\n\nNumber  Time In\n------  -------\n1       0:00:00.000\n[/code]\n";
  text += "<---- END FORUMS PASTE ---->\n\nQUICK SUMMARY:\n\n";
  text += summary;
  text += "\n\n";
  return text;
}

constexpr std::string_view kSummary =
    "Disc Title: Sample Disc\n"
    "Disc Size: 46,123,456,789 bytes\n"
    "Protection: AACS2\n"
    "Playlist: 00800.MPLS\n"
    "Size: 45,000,000,000 bytes\n"
    "Length: 1:42:33.440\n"
    "Total Bitrate: 58.51 Mbps\n"
    "Video: MPEG-H HEVC Video / 65090 kbps / 2160p / 23.976 fps / 16:9 / Main 10 / 4:2:0 / 10 bits / HDR10 / BT.2020\n"
    "Audio:  English  /Dolby TrueHD/Atmos Audio / 7.1 / 48 kHz / 4500 kbps / 24-bit (AC3 Embedded: 5.1 / 48 kHz / 640 kbps)\n"
    "* Audio: English / Dolby Digital Audio / 5.1 / 48 kHz / 640 kbps\n"
    "Subtitle: English / 35.012 kbps";

TEST(NormalizePlaylistNameTest, CanonicalNames) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"00800", "00800.MPLS"},
      {"00800.mpls", "00800.MPLS"},
      {" 00800.MPLS ", "00800.MPLS"},
      {"C:\\BDMV\\PLAYLIST\\00001.MPLS", "00001.MPLS"},
      {"bdmv\\playlist\\00800.mpls", "00800.MPLS"},
      {"BDMV/PLAYLIST/00002.mpls", "00002.MPLS"},
      {"a/b/", ""},
      {"800", "800.MPLS"},
      {"mpls", "MPLS.MPLS"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePlaylistName(c.name), c.want) << c.name;
}

TEST(SplitPlaylistReportsTest, CutsAtEveryBanner) {
  const std::string first = Block("00800.MPLS", kSummary);
  const std::string second = Block("00001.mpls", "Playlist: 00001.MPLS\nLength: 0:05:00.000");
  const std::string report = "DISC header text that belongs to no block\n" + first + second;

  auto blocks = SplitDiscTallyPlaylistReports(report);
  ASSERT_TRUE(blocks) << blocks.error().message();
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ(blocks->at("00800.MPLS"), std::string(TrimSpace(first)));
  EXPECT_EQ(blocks->at("00001.MPLS"), std::string(TrimSpace(second)));
}

TEST(SplitPlaylistReportsTest, CarriageReturnLineEndsInTheBanner) {
  const std::string report = "********************\r\nPLAYLIST: 00005.MPLS\r\n********************\r\nrest";
  auto blocks = SplitDiscTallyPlaylistReports(report);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_TRUE(blocks->contains("00005.MPLS"));
}

TEST(SplitPlaylistReportsTest, DuplicateBlocksAreRefused) {
  for (const auto& [a, b] : {std::pair{"00800.MPLS", "00800.MPLS"}, std::pair{"00800", "00800.mpls"}}) {
    const std::string report = Block(a, kSummary) + Block(b, kSummary);
    auto blocks = SplitDiscTallyPlaylistReports(report);
    ASSERT_FALSE(blocks) << a << " " << b;
    EXPECT_EQ(blocks.error().message(), "duplicate playlist block 00800.MPLS found in DiscTally report");
  }
}

TEST(SplitPlaylistReportsTest, ABannerMustStartALine) {
  auto blocks = SplitDiscTallyPlaylistReports("x********************\nPLAYLIST: 00800.MPLS\n********************\n");
  ASSERT_TRUE(blocks);
  EXPECT_TRUE(blocks->empty());
}

TEST(ExtractPlaylistReportsTest, RequestedBlocksInRequestedOrder) {
  const std::string report = Block("00800.MPLS", kSummary) +
                             Block("00001.MPLS", "Playlist: 00001.MPLS\nLength: 0:05:00.000");
  auto reports = ExtractPlaylistReports(report, {"00001", "bdmv/playlist/00800.mpls"});
  ASSERT_TRUE(reports) << reports.error().message();
  ASSERT_EQ(reports->size(), 2u);
  EXPECT_EQ((*reports)[0].Playlist, "00001.MPLS");
  EXPECT_EQ((*reports)[1].Playlist, "00800.MPLS");
  EXPECT_TRUE((*reports)[1].Raw.starts_with("********************\nPLAYLIST: 00800.MPLS"));
  // Only the spacing around slashes changes: "TrueHD/Atmos" is a stream line's slash too.
  std::string want = "\n\n" + std::string(kSummary);
  want.replace(want.find("Audio:  English  /Dolby TrueHD/Atmos"), 36, "Audio:  English / Dolby TrueHD / Atmos");
  EXPECT_EQ((*reports)[1].Summary, want);
  EXPECT_TRUE((*reports)[1].Files.starts_with("00001.M2TS"));
}

TEST(ExtractPlaylistReportsTest, Failures) {
  const std::string report = Block("00800.MPLS", kSummary);
  struct Case {
    std::string report;
    std::vector<std::string> requested;
    std::string want;
  } cases[] = {
      {"no banners at all\nQUICK SUMMARY:\nPlaylist: 00800.MPLS", {"00800"},
       "no playlist blocks found in DiscTally report"},
      {report, {"00800", "00900"}, "playlist block 00900.MPLS not found in DiscTally report"},
      {"********************\nPLAYLIST: 00800.MPLS\n********************\nnothing here\n", {"00800"},
       "playlist block 00800.MPLS did not contain a quick summary"},
      {report + report, {"00800"}, "duplicate playlist block 00800.MPLS found in DiscTally report"},
  };
  for (const auto& c : cases) {
    auto reports = ExtractPlaylistReports(c.report, c.requested);
    ASSERT_FALSE(reports) << c.want;
    EXPECT_EQ(reports.error().message(), c.want);
  }
}

TEST(ExtractPlaylistReportsTest, EmptyRequestReadsNothing) {
  auto reports = ExtractPlaylistReports("not a report", {});
  ASSERT_TRUE(reports);
  EXPECT_TRUE(reports->empty());
  auto blocks = SplitDiscTallyPlaylistReports("not a report");
  ASSERT_TRUE(blocks);
  EXPECT_TRUE(blocks->empty());
}

TEST(ExtractPlaylistReportsTest, BlockWithLengthLineButNoQuickSummaryIsItsOwnSummary) {
  const std::string block = "********************\nPLAYLIST: 00800.MPLS\n********************\nLength:   1:00:00.000\n"
                            "Audio: English  /  DTS-HD Master Audio\n";
  auto reports = ExtractPlaylistReports(block, {"00800"});
  ASSERT_TRUE(reports) << reports.error().message();
  EXPECT_EQ((*reports)[0].Summary,
            "********************\nPLAYLIST: 00800.MPLS\n********************\nLength:   1:00:00.000\n"
            "Audio: English / DTS-HD Master Audio");
  EXPECT_EQ((*reports)[0].Files, "");
}

TEST(SplitReportTest, StandaloneSummaryNeedsPlaylistAndLength) {
  EXPECT_EQ(SplitDiscTallyReport("  Playlist: 00800.MPLS\n* length: 1:42:33.440  \n").Summary,
            "Playlist: 00800.MPLS\n* length: 1:42:33.440");
  EXPECT_EQ(SplitDiscTallyReport("Playlist: 00800.MPLS\n").Summary, "");
  EXPECT_EQ(SplitDiscTallyReport("Length: 1:42:33.440\n").Summary, "");
}

TEST(SplitReportTest, ExtendedSummaryKeepsLeadingBreaksAndNeverTheFileTable) {
  const ReportParts parts = SplitDiscTallyReport(Block("00800.MPLS", kSummary));
  EXPECT_TRUE(parts.ExtSummary.starts_with("\n\n\nDISC INFO:")) << parts.ExtSummary;
  EXPECT_EQ(parts.ExtSummary.find("FILES:"), std::string::npos);
  EXPECT_EQ(parts.ExtSummary.find("00001.M2TS"), std::string::npos);
  EXPECT_TRUE(parts.ExtSummary.ends_with("65090 kbps"));
  EXPECT_TRUE(parts.Summary.starts_with("\n\nDisc Title: Sample Disc"));
  EXPECT_EQ(parts.Files,
            "00001.M2TS      0:00:00.000     1:42:33.440     46,000,000,000  59,812\n"
            "00002.M2TS (1)  0:10:00.000     0:45:12.345     9,876,543,210   28,123");
  // The summary ends at the next block's banner.
  const ReportParts two = SplitDiscTallyReport(Block("00800.MPLS", kSummary) + Block("00001.MPLS", "Length: 1"));
  EXPECT_TRUE(two.Summary.ends_with("Subtitle: English / 35.012 kbps")) << two.Summary;
}

TEST(SplitReportTest, SpacingAroundSlashesOnlyOnStreamLines) {
  const ReportParts parts = SplitDiscTallyReport(
      "QUICK SUMMARY:\nAudio:  English  /DTS-HD Master Audio\n[b]a/b[/b]\n**x/y**\nLength: 1:00:00");
  EXPECT_EQ(parts.Summary, "\nAudio:  English / DTS-HD Master Audio\n[b]a/b[/b]\n**x/y**\nLength: 1:00:00");
}

TEST(ParseSummaryTest, QuickSummaryFields) {
  const ReportParts parts = SplitDiscTallyReport(Block("00800.MPLS", kSummary));
  const DiscTally tally = ParseDiscTallySummary(parts.Summary, parts.Files, "/discs/sample");
  EXPECT_EQ(tally.Path, "/discs/sample");
  EXPECT_EQ(tally.Playlist, "00800");
  EXPECT_EQ(tally.Length, "1:42:33");
  EXPECT_EQ(tally.Title, "Sample Disc");
  EXPECT_NEAR(tally.SizeGB, 42.9558, 0.00005);
  EXPECT_EQ(tally.Edition, "");

  ASSERT_EQ(tally.Video.size(), 1u);
  EXPECT_EQ(tally.Video[0], (BDVideo{"MPEG-H HEVC Video", "65090 kbps", "2160p", "23.976 fps", "16:9", "Main 10",
                                     "10 bits", "HDR10", "BT.2020", ""}));

  ASSERT_EQ(tally.Audio.size(), 2u);
  EXPECT_EQ(tally.Audio[0], (BDAudio{"English", "Dolby TrueHD", "7.1", "48 kHz", "4500 kbps", "24-bit", "Atmos Audio",
                                     4500000, false}));
  EXPECT_EQ(tally.Audio[1],
            (BDAudio{"English", "Dolby Digital Audio", "5.1", "48 kHz", "640 kbps", "", "", 640000, true}));
  EXPECT_EQ(tally.Subtitles, std::vector<std::string>{"English"});
  EXPECT_EQ(tally.Files, (std::vector<BDFile>{{"00001.M2TS", "1:42:33.440"}, {"00002.M2TS (1)", "0:45:12.345"}}));
}

TEST(ParseSummaryTest, LabelsAnyCaseLaterScalarsWinHiddenVideoIsPlain) {
  const DiscTally tally = ParseDiscTallySummary(
      "DISC LABEL: FIRST\ndisc label: SECOND\n* Video: AVC / 30000 kbps / 1080p / 23.976 fps / 16:9 / High / 8 bits\n"
      "Disc Size: lots of bytes\nsubtitle: French\nsubtitle: German / 20 kbps",
      "", "");
  EXPECT_EQ(tally.Label, "SECOND");
  ASSERT_EQ(tally.Video.size(), 1u);
  EXPECT_EQ(tally.Video[0].Resolution, "1080p");
  EXPECT_EQ(tally.Video[0].BitDepth, "8 bits");
  EXPECT_EQ(tally.Video[0].HDRDV, "");
  EXPECT_EQ(tally.SizeGB, 0);
  EXPECT_EQ(tally.Subtitles, (std::vector<std::string>{"French", "German"}));
}

TEST(ParseSummaryTest, StereoscopicVideoShiftsTheFields) {
  const DiscTally tally = ParseDiscTallySummary(
      "Video: MPEG-4 MVC Video / 18000 kbps / Left Eye / 1080p / 23.976 fps / 16:9 / Stereo High / 8 bits", "", "");
  ASSERT_EQ(tally.Video.size(), 1u);
  EXPECT_EQ(tally.Video[0], (BDVideo{"MPEG-4 MVC Video", "18000 kbps", "1080p", "23.976 fps", "16:9", "Stereo High",
                                     "8 bits", "", "", "Left Eye"}));
}

TEST(ParseSummaryTest, TwelfthVideoPieceKeepsFurtherSlashes) {
  const DiscTally tally =
      ParseDiscTallySummary("Video: c / b / r / f / a / p / 10 bits / HDR10 / BT.2020 / x / y / z / w", "", "");
  ASSERT_EQ(tally.Video.size(), 1u);
  EXPECT_EQ(tally.Video[0].BitDepth, "10 bits");
  EXPECT_EQ(tally.Video[0].Color, "BT.2020");
}

TEST(ParseSummaryTest, AudioBitRates) {
  struct Case {
    std::string bitrate;
    int64_t want;
  } cases[] = {
      {"640 kbps", 640000},   {"1.5 Mbps", 1500000}, {"4,243 kbps", 4243000}, {"640 Kb/s", 640000},
      {"640 kb / s", 640000}, {"96000 bps", 96000},  {"0 kbps", 0},           {"n/a", 0},
      {"12 gbps", 0},         {"-5 kbps", 0},        {"9999999999999999999 kbps", 0},
  };
  for (const auto& c : cases) {
    const DiscTally tally = ParseDiscTallySummary("Audio: English / DTS / 5.1 / 48 kHz / " + c.bitrate, "", "");
    ASSERT_EQ(tally.Audio.size(), 1u) << c.bitrate;
    EXPECT_EQ(tally.Audio[0].BitrateBitsPerSecond, c.want) << c.bitrate;
  }
}

TEST(ParseFilesTest, RowsWithAndWithoutAngles) {
  const std::vector<BDFile> files = ParseDiscTallyFiles(
      "00002.M2TS (1) 0:10:00.000 0:45:12.345 9,876,543,210 28,123\n"
      "\n"
      "short row\n"
      "00003.M2TS (2) 0:00:00.000\n"
      "  00004.M2TS  0:00:00.000  0:01:00.000 1 2  \r\n");
  EXPECT_EQ(files, (std::vector<BDFile>{{"00002.M2TS (1)", "0:45:12.345"}, {"00004.M2TS", "0:01:00.000"}}));
}

TEST(ParseSummaryTest, MalformedTextDegrades) {
  const DiscTally tally = ParseDiscTallySummary("Video:\nAudio:\nPlaylist:\nLength\n*\n:::", "x\n(1)", "");
  ASSERT_EQ(tally.Video.size(), 1u);
  EXPECT_EQ(tally.Video[0], BDVideo{});
  ASSERT_EQ(tally.Audio.size(), 1u);
  EXPECT_EQ(tally.Audio[0], BDAudio{});
  EXPECT_EQ(tally.Playlist, "");
  EXPECT_TRUE(tally.Files.empty());
}

}  // namespace discparse_test
}  // namespace strev::discparse
